// SPDX-License-Identifier: MIT
// The real program on the offscreen Qt platform through a day of ticks in
// virtual time, in each count mode: the countdown started and stopped every
// few minutes (lamp clicks, or the power line), the tick count wrapping past
// 2^32, the about box opened and closed now and then. After every tick the
// faces are compared with the count the clock says they must show, the
// sounds with the events the transitions must play, and at the end the
// resident memory with its size after the first hour.
//
// QUOLBRIX_SOAK_HOURS sets the length of the simulated day (see SoakLength).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <QCoreApplication>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of bytes in live allocations.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
// Freed blocks wait in a quarantine before reuse, and while it turns over
// the resident size creeps up by a few per cent over hours, with the
// program's live allocations flat. Reused at once, the resident size is the
// program's. ASAN_OPTIONS still overrides this.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"; }
#endif

#include "app/qolbw95.h"
#include "app/tests/app_fixture.h"
#include "lcdisp/lcdispw.h"
#include "platform/core/backend.h"
#include "platform/qt/qt_layer.h"
#include "platform/services.h"
#include "testing/fakes.h"
#include "testing/files.h"
#include "testing/layer.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSecond = 1000;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kHour = 60 * kMinute;
constexpr uint64_t kWrap = uint64_t(1) << 32;
constexpr time_t kWallStart = 1767600000;  // a Monday morning, UTC
constexpr int kCountdown = 30000;  // the default 300 s, in hundredths
constexpr const char* kSoundFiles[4] = {"/soak/internal.wav", "/soak/external.wav", "/soak/one-minute.wav",
                                        "/soak/stopped.wav"};

// ---- the world outside, faked

class Sounds : public layer::SoundService {
public:
    BOOL play(const char* name, UINT) override {
        int event = -1;  // a stop, or a file that is no event's
        for (int i = 0; i < 4; ++i)
            if (name && std::string(name) == kSoundFiles[i]) event = i;
        events.push_back(event);
        return TRUE;
    }
    std::vector<int> events;
};

class Power : public layer::PowerService {
public:
    BOOL getStatus(SYSTEM_POWER_STATUS& out) override {
        out = {};
        out.ACLineStatus = ac;
        out.BatteryFlag = 255;
        out.BatteryLifePercent = 255;
        out.BatteryLifeTime = 0xFFFFFFFFu;
        out.BatteryFullLifeTime = 0xFFFFFFFFu;
        return TRUE;
    }
    BYTE ac = 1;
};

// ---- helpers

// Bytes the program holds in live allocations (0 when not known).
long HeapKb() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return 0;
#endif
}

long ResidentKb() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Seed point of an element from the hot-spot list.
bool Seed(const fs::path& list, int number, POINT& p) {
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        int n, x, y;
        if (sscanf(line.c_str(), "%d %d %d", &n, &x, &y) == 3 && n == number) {
            p = {x, y};
            return true;
        }
    }
    return false;
}

// Seven-segment patterns, bit s for segment a to g.
constexpr int kPattern[12] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x27, 0x7F, 0x6F, 0x77, 0x7C};
constexpr char kGlyph[] = "0123456789Ab";

// The five digits the element states show: "d dd dd", '?' for no digit.
std::string Face(const int32_t* state) {
    std::string out;
    for (int d = 0; d < 5; ++d) {
        int bits = 0;
        for (int s = 0; s < 7; ++s) bits |= (state[d * 7 + s] ? 1 : 0) << s;
        char c = '?';
        for (int i = 0; i < 12; ++i)
            if (kPattern[i] == bits) c = kGlyph[i];
        if (d == 1 || d == 3) out += ' ';
        out += c;
    }
    return out;
}

// What a count shows: minutes (modulo 12 on the first digit), seconds,
// hundredths; the clock's hour x 6000 + minute x 100 + second comes out as
// hour, minutes, seconds.
std::string Expected(long count) {
    const long first = (count / 6000) % 12, seconds = (count / 100) % 60, rest = count % 100;
    char buf[16];
    snprintf(buf, sizeof buf, "%c %02ld %02ld", kGlyph[first], seconds, rest);
    return buf;
}

const char kAllEights[] = "8 88 88";

// ---- the day's script

enum class Act {
    ClickLamp1,
    ClickLamp2,
    RightClickLamp1,
    RightClickLamp2,
    ClickElsewhere,
    PowerLine,
    OpenAbout,
    CloseAbout
};

struct Action {
    uint64_t at;  // virtual milliseconds from the start
    Act act;
    int arg = 0;  // PowerLine: the AC line status
};

// A deterministic day: periods on and off of the lengths below in turn, with
// stray clicks while counting and while stopped, and the about box now and
// then. A countdown of 300 s reaches one minute left after 240 s and zero
// after 300 s: the lengths keep clear of both by more than a second.
struct Script {
    std::vector<Action> actions;
    uint64_t wrapAt = 0;  // from the start: when the tick count passes 2^32
};

Script MakeScript(int mode, uint64_t length) {
    // Two of the eight reach zero and stay there a little: at zero every
    // tick repaints the whole window (the one-minute colour is set again),
    // the dearest state to simulate.
    static const uint64_t on[] = {45 * kSecond,  250 * kSecond, 130 * kSecond, 305 * kSecond,
                                  200 * kSecond, 330 * kSecond, 90 * kSecond,  243 * kSecond};
    static const uint64_t off[] = {20 * kSecond, 95 * kSecond, 61 * kSecond, 150 * kSecond, 33 * kSecond};
    Script s;
    uint64_t t = 30 * kSecond;
    size_t i = 0;
    uint64_t lastAbout = 0;
    const bool power = mode == 1;
    while (t < length) {
        const uint64_t run = on[i % 8], pause = off[i % 5];
        // The about box now and then, while counting: the ticks go on in
        // its modal loop at the background period.
        // Never open across the hour or the end, where the resident size
        // is taken: the box's widgets are no growth.
        const uint64_t opens = t + 40 * kSecond, closes = t + 101 * kSecond;
        const bool clear = (closes + kMinute < kHour || opens > kHour + kMinute) && closes + 5 * kMinute < length;
        const bool about = t - lastAbout > 37 * kMinute && run >= 130 * kSecond && clear;
        if (power) {
            s.actions.push_back({t, Act::PowerLine, 0});
        } else {
            s.actions.push_back({t, i % 3 == 2 ? Act::RightClickLamp1 : Act::ClickLamp1});
            s.actions.push_back({t + 7 * kSecond + 3, Act::ClickLamp1});  // already counting: nothing
            s.actions.push_back({t + 9 * kSecond + 1, Act::ClickElsewhere});
        }
        if (about) {
            s.actions.push_back({t + 40 * kSecond + 7, Act::OpenAbout});
            s.actions.push_back({t + 100 * kSecond + 3, Act::CloseAbout});
            lastAbout = t;
        }
        if (power) {
            // Now and then a line status the system cannot tell: no change.
            if (i % 4 == 1) s.actions.push_back({t + 20 * kSecond, Act::PowerLine, 255});
            if (i % 4 == 1) s.actions.push_back({t + 25 * kSecond, Act::PowerLine, 0});
            s.actions.push_back({t + run, Act::PowerLine, 1});
            if (i % 5 == 3) s.actions.push_back({t + run + 5 * kSecond, Act::PowerLine, 255});
            if (i % 5 == 3) s.actions.push_back({t + run + 9 * kSecond, Act::PowerLine, 1});
        } else {
            s.actions.push_back({t + run, i % 4 == 3 ? Act::RightClickLamp2 : Act::ClickLamp2});
            if (i % 2) s.actions.push_back({t + run + 3 * kSecond + 5, Act::ClickLamp2});  // already stopped
        }
        // The tick count wraps inside the first long countdown after half a day.
        if (!s.wrapAt && t >= length / 2 && run >= 200 * kSecond) s.wrapAt = t + 100 * kSecond + 5;
        t += run + pause;
        ++i;
    }
    if (!s.wrapAt) s.wrapAt = length / 2;
    // Pausing an instant later keeps ties out: each action has its own time.
    std::stable_sort(s.actions.begin(), s.actions.end(), [](const Action& a, const Action& b) { return a.at < b.at; });
    return s;
}

// ---- the run

class Soak {
public:
    Soak(int mode, uint64_t length, const fs::path& data)
        : mode_(mode), length_(length), script_(MakeScript(mode, length)) {
        start_ = kWrap - script_.wrapAt;
        clock_ = std::make_shared<layer::testing::FakeClock>(start_, kWallStart);
        EXPECT_TRUE(Seed(data / "qolbreal.hsp", 1, lamp1_));
        EXPECT_TRUE(Seed(data / "qolbreal.hsp", 2, lamp2_));
    }

    std::shared_ptr<layer::testing::FakeClock> clock() { return clock_; }

    // Called whenever a loop of the layer would wait.
    void Idle(int timeoutMs) {
        if (done_) {
            // The window is closing; a loop that goes on idling is stuck.
            if (++idleAfterDone_ == 100000) PostQuitMessage(98);
            return;
        }
        if (!w_ && !Attach()) {
            if (++attachTries_ == 1000) {
                Fail("the main window never became active");
                done_ = true;
                PostQuitMessage(1);
            }
            return;
        }
        if (pendingTick_) {
            pendingTick_ = false;
            OnTick(tickAt_);
        }
        if (!failure_.empty()) {
            Finish();
            return;
        }
        const uint64_t now = clock_->monotonicMs() - start_;
        if (next_ < script_.actions.size() && script_.actions[next_].at <= now) {
            Do(script_.actions[next_++]);
            lastTick_ = 0;  // the period may change: the next interval is not checked
            return;
        }
        if (now >= length_) {
            Finish();
            return;
        }
        if (timeoutMs < 0) {
            Fail("no timer is running");
            Finish();
            return;
        }
        uint64_t target = now + static_cast<uint64_t>(timeoutMs);
        const uint64_t action = next_ < script_.actions.size() ? script_.actions[next_].at : length_;
        if (action < target) {
            target = action;
        } else {
            pendingTick_ = true;
            tickAt_ = target;
        }
        SetClock(target);
    }

    // ---- results
    std::string failure_;
    std::vector<int> expectedEvents_;
    int expectedPowerOffs_ = 0;
    uint64_t ticks_ = 0, faceChecks_ = 0, pictureChecks_ = 0, wrappedChecks_ = 0, dialogTicks_ = 0;
    long rssAfterHour_ = 0, rssEnd_ = 0, heapEnd_ = 0;
    std::vector<std::pair<long, long>> hourly_;  // resident and heap kB at each full hour
    std::shared_ptr<Sounds> sounds_;
    std::shared_ptr<layer::testing::FakePowerOff> powerOff_;
    std::shared_ptr<Power> power_;

private:
    bool Attach() {
        HWND h = GetActiveWindow();
        char title[64] = {};
        if (h) GetWindowTextA(h, title, sizeof title);
        if (std::string(title) != "Quolbrix for Windows") return false;
        hwnd_ = h;
        w_ = dynamic_cast<MainWindow*>(reinterpret_cast<Window*>(GetWindowLongPtrA(h, 0)));
        if (!w_) {
            Fail("no main window object");
            return false;
        }
        // A point on no element, for the stray clicks.
        for (int y = 0; y < 400 && elsewhere_.x < 0; y += 7)
            for (int x = 0; x < 640; x += 7)
                if (MaskByPosition(w_->MaskChain, x, y) < 0) {
                    elsewhere_ = {x, y};
                    break;
                }
        expectedEvents_.push_back(kEventExternal);  // the constructor's switch to external power
        lamps_ = Lamps();
        return true;
    }

    void SetClock(uint64_t t) {
        clock_->setMs(start_ + t);
        clock_->setWall(kWallStart + static_cast<time_t>(t / kSecond));
    }

    void Finish() {
        if (done_) return;
        done_ = true;
        rssEnd_ = ResidentKb();
        heapEnd_ = HeapKb();
        if (dialogOpen_ && GetActiveWindow() != hwnd_) PostMessageA(GetActiveWindow(), WM_COMMAND, IDOK, 0);
        if (hwnd_ && IsWindow(hwnd_))
            PostMessageA(hwnd_, WM_CLOSE, 0, 0);
        else
            PostQuitMessage(failure_.empty() ? 0 : 1);
    }

    void Fail(const std::string& what) {
        if (!failure_.empty()) return;
        const uint64_t now = clock_->monotonicMs() - start_;
        std::ostringstream os;
        os << "at " << now / kHour << " h " << (now % kHour) / kMinute << " min " << (now % kMinute) / 1000.0
           << " s (mode " << mode_ << "): " << what;
        failure_ = os.str();
    }

    void Click(POINT p, UINT message) {
        PostMessageA(hwnd_, message, message == WM_LBUTTONDOWN ? MK_LBUTTON : MK_RBUTTON, MAKELPARAM(p.x, p.y));
        PostMessageA(hwnd_, message + 1, 0, MAKELPARAM(p.x, p.y));
    }

    void Do(const Action& a) {
        const uint64_t now = clock_->monotonicMs() - start_;
        switch (a.act) {
            case Act::ClickLamp1:
            case Act::RightClickLamp1:
                Click(lamp1_, a.act == Act::ClickLamp1 ? WM_LBUTTONDOWN : WM_RBUTTONDOWN);
                if (mode_ == 0 && !internal_) {
                    internal_ = true;
                    startedAt_ = now;
                    expectedEvents_.push_back(kEventInternal);
                }
                break;
            case Act::ClickLamp2:
            case Act::RightClickLamp2:
                Click(lamp2_, a.act == Act::ClickLamp2 ? WM_LBUTTONDOWN : WM_RBUTTONDOWN);
                if (mode_ == 0 && internal_) {
                    internal_ = false;
                    expectedEvents_.push_back(kEventExternal);
                }
                break;
            case Act::ClickElsewhere: Click(elsewhere_, WM_LBUTTONDOWN); break;
            case Act::PowerLine: power_->ac = static_cast<BYTE>(a.arg); break;
            case Act::OpenAbout:
                PostMessageA(hwnd_, WM_SYSCOMMAND, kCmdAbout, 0);
                dialogOpen_ = true;
                break;
            case Act::CloseAbout: {
                HWND dlg = GetActiveWindow();
                if (!dlg || dlg == hwnd_) {
                    Fail("the about box is not the active window");
                    break;
                }
                PostMessageA(dlg, WM_COMMAND, IDOK, 0);
                dialogOpen_ = false;
                break;
            }
        }
    }

    std::vector<int> Lamps() const {
        std::vector<int> out;
        for (int slot = kLamp1; slot <= kLamp9; ++slot) out.push_back(w_->MaskOnOff[slot]);
        return out;
    }

    // The count the panel must show at virtual time t while counting.
    long Count(uint64_t t) const {
        const int64_t left = kCountdown - static_cast<int64_t>((t - startedAt_) / 10);
        return left > 0 ? static_cast<long>(left) : 0;
    }

    void OnTick(uint64_t t) {
        ++ticks_;
        const bool dialogNow = GetActiveWindow() != hwnd_;
        if (dialogNow != dialogOpen_) Fail(dialogOpen_ ? "the about box did not open" : "the about box did not close");
        if (dialogNow) ++dialogTicks_;
        // The period: 200 ms in clock mode, else the default foreground
        // period (the shortest, 10 ms) or, under the about box, 100 ms.
        const uint64_t period = mode_ == 2 ? 200 : dialogNow ? 100 : 10;
        if (lastTick_ && t - lastTick_ != period)
            Fail("ticks " + std::to_string(t - lastTick_) + " ms apart, not " + std::to_string(period));
        lastTick_ = t;

        std::string want;
        std::vector<int> lamps;
        if (mode_ == 2) {
            const time_t wall = kWallStart + static_cast<time_t>(t / kSecond);
            const struct tm* tm = localtime(&wall);
            want = Expected(tm->tm_hour * 6000 + tm->tm_min * 100 + tm->tm_sec);
            lamps = lamps_;  // the clock leaves the lamps alone
        } else {
            if (mode_ == 1) {
                // The power line is read on the tick.
                if (power_->ac == 0 && !internal_) {
                    internal_ = true;
                    startedAt_ = t;
                    expectedEvents_.push_back(kEventInternal);
                } else if (power_->ac == 1 && internal_) {
                    internal_ = false;
                    expectedEvents_.push_back(kEventExternal);
                }
            }
            long c = 0;
            if (internal_) {
                c = Count(t);
                if (c < 6000 && lastCount_ >= 6000) expectedEvents_.push_back(kEventOneMinute);
                if (c == 0 && lastCount_ > 0) {
                    expectedEvents_.push_back(kEventStopped);
                    if (shutdownBit_) {
                        ++expectedPowerOffs_;
                        shutdownBit_ = false;
                    }
                }
                lastCount_ = c;
                if (static_cast<uint32_t>(start_ + t) < static_cast<uint32_t>(start_ + startedAt_) && c > 0)
                    ++wrappedChecks_;
            }
            want = internal_ ? Expected(c) : kAllEights;
            // Lamps 1, 2, 5, 6, 7, 8, 9.
            lamps = {internal_,           !internal_, internal_ && c == 0,           0,
                     !internal_ || c > 0, 0,          internal_ && c > 0 && c < 6000};
        }
        ++faceChecks_;
        const std::string face = Face(w_->MaskOnOff);
        if (face != want) Fail("the face shows " + face + ", not " + want);
        if (Lamps() != lamps) Fail("the lamps are wrong");
        CheckSounds();
        if (static_cast<int>(powerOff_->requests.size()) != expectedPowerOffs_) Fail("power-off requests are wrong");

        if (t >= nextPicture_) {
            nextPicture_ = t + 15 * kMinute;
            CheckPicture();
        }
        if (t >= nextEvents_) {
            // Let Qt handle what it has queued, as its event loop would,
            // including the widgets of closed windows, which processEvents
            // alone leaves for an event loop to delete.
            nextEvents_ = t + kMinute;
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        if (t >= nextHour_) {
            nextHour_ += kHour;
            hourly_.push_back({ResidentKb(), HeapKb()});
            if (!rssAfterHour_ && t >= kHour) rssAfterHour_ = hourly_.back().first;
        }
    }

    void CheckSounds() {
        const std::vector<int>& got = sounds_->events;
        if (got == expectedEvents_) return;
        std::ostringstream os;
        os << "sounds played:";
        for (size_t i = got.size() > 6 ? got.size() - 6 : 0; i < got.size(); ++i) os << ' ' << got[i];
        os << " (" << got.size() << "), expected:";
        for (size_t i = expectedEvents_.size() > 6 ? expectedEvents_.size() - 6 : 0; i < expectedEvents_.size(); ++i)
            os << ' ' << expectedEvents_[i];
        os << " (" << expectedEvents_.size() << ")";
        Fail(os.str());
    }

    // Every pixel of every element: lit in the picture as its state says,
    // and on the window's surface in the colour of its index.
    void CheckPicture() {
        ++pictureChecks_;
        int width = 0, height = 0;
        const uint32_t* px = layer::SurfacePixels(hwnd_, &width, &height);
        if (!px || width != 640 || height != 400) {
            Fail("no full-size surface");
            return;
        }
        const size_t wrong = testsupport::WrongElementPixels(*w_, px).size();
        if (wrong) Fail(std::to_string(wrong) + " element pixels differ from their state");
    }

    const int mode_;
    const uint64_t length_;
    const Script script_;
    uint64_t start_ = 0;
    std::shared_ptr<layer::testing::FakeClock> clock_;
    POINT lamp1_{}, lamp2_{}, elsewhere_{-1, -1};
    HWND hwnd_ = nullptr;
    MainWindow* w_ = nullptr;
    size_t next_ = 0;
    int attachTries_ = 0, idleAfterDone_ = 0;
    bool done_ = false, pendingTick_ = false, dialogOpen_ = false;
    uint64_t tickAt_ = 0, lastTick_ = 0, nextPicture_ = 0, nextEvents_ = 0, nextHour_ = 0;
    bool internal_ = false;
    uint64_t startedAt_ = 0;
    long lastCount_ = 0;
    std::vector<int> lamps_;

public:
    bool shutdownBit_ = false;
};

// The simulated day, QUOLBRIX_SOAK_HOURS long when set. Without it the
// clock runs its whole day (a tick every 200 ms is cheap), and the countdown
// modes two hours: every 10 ms tick draws a digit, about 350 us in the
// unoptimised sanitizer build, so their whole day takes some 50 minutes of
// one core each (QUOLBRIX_SOAK_HOURS=24 runs it).
uint64_t SoakLength(int mode) {
    const char* hours = getenv("QUOLBRIX_SOAK_HOURS");
    const double h = hours && *hours ? atof(hours) : mode == 2 ? 24.0 : 2.0;
    return static_cast<uint64_t>((h > 0 ? h : 24.0) * kHour);
}

// A count mode, on the emulated palette display or on a plain true-colour one.
struct SoakCase {
    int mode;
    bool palette;
};

class SoakTest : public ::testing::TestWithParam<SoakCase> {};

TEST_P(SoakTest, ADayOfTicks) {
    const int mode = GetParam().mode;
    layer::testing::ScopedPaletteEmulation emulation(GetParam().palette);
    const fs::path resources = fs::path(QUOLBRIX_SOURCE_DIR) / "resources";
    if (!fs::exists(resources / "qolbreal.mag") || !fs::exists(resources / "qolbreal.hsp"))
        GTEST_SKIP() << "the panel files are missing from resources/";
    layer::testing::TempDir data{"quolbrix-soak"};
    ASSERT_FALSE(data.path().empty());
    for (const char* name : {"qolbreal.mag", "qolbreal.hsp"}) fs::copy_file(resources / name, data.path() / name);
    layer::testing::ScopedWinIni ini;
    setenv("TZ", "UTC", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tzset();
    ini.Set("ExecutionMode", std::to_string(mode));
    // In manual mode the program also asks to power off at the first zero.
    ini.Set("ExecutionFlag", mode == 0 ? "1" : "0");
    for (int i = 0; i < 4; ++i)
        ini.Set("ApplicationSound(" + std::to_string(i) + ")", std::string("1") + kSoundFiles[i]);
    layer::testing::ScopedCurrentDir cwd(data.path());

    Soak soak(mode, SoakLength(mode), data.path());
    soak.shutdownBit_ = mode == 0;
    int code = -1;
    auto boxes = std::make_shared<layer::testing::RecordingMessageBox>();
    {
        int argc = 1;
        char arg0[] = "soak_tests";
        char* argv[] = {arg0, nullptr};
        layer::qt::Scope qt(argc, argv);
        soak.sounds_ = std::make_shared<Sounds>();
        soak.power_ = std::make_shared<Power>();
        soak.powerOff_ = std::make_shared<layer::testing::FakePowerOff>();
        soak.powerOff_->answer = FALSE;  // refused, so that the session goes on after the request
        layer::SetClockService(soak.clock());
        layer::SetPowerService(soak.power_);
        layer::SetSoundService(soak.sounds_);
        layer::SetPowerOffService(soak.powerOff_);
        layer::SetMessageBoxService(boxes);
        layer::testing::SetIdleHandler([&soak](int timeoutMs) { soak.Idle(timeoutMs); });
        char cmdLine[] = "";
        code = WinMain(layer::qt::InstanceHandle(), nullptr, cmdLine, SW_SHOWNORMAL);
        layer::testing::SetIdleHandler(nullptr);
        layer::testing::ResetLayer();
    }

    EXPECT_EQ(soak.failure_, "");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(soak.sounds_->events, soak.expectedEvents_);
    EXPECT_EQ(static_cast<int>(soak.powerOff_->requests.size()), soak.expectedPowerOffs_);
    for (UINT flags : soak.powerOff_->requests) EXPECT_EQ(flags, static_cast<UINT>(EWX_SHUTDOWN));
    // Only the notice of the first start, when the mask file is made.
    EXPECT_LE(boxes->calls.size(), 1u);
    const uint64_t hours = SoakLength(mode) / kHour;
    if (mode != 2) {
        EXPECT_GT(soak.wrappedChecks_, 0u) << "no countdown ran across the wrap of the tick count";
        EXPECT_GT(soak.expectedEvents_.size(), hours * 4) << "too few transitions";
    }
    if (mode == 0) {
        EXPECT_EQ(soak.expectedPowerOffs_, 1);
    }
    EXPECT_GT(soak.dialogTicks_, 0u) << "no tick while the about box was open";
    EXPECT_GT(soak.pictureChecks_, hours * 3);
    ASSERT_GT(soak.rssAfterHour_, 0);
    const double growth = double(soak.rssEnd_ - soak.rssAfterHour_) / double(soak.rssAfterHour_);
    printf(
        "mode %d: %llu ticks, %llu faces checked, %llu pictures, %zu sounds; resident %ld kB after 1 h, %ld kB at "
        "the end (%+.2f %%)\n",
        mode, static_cast<unsigned long long>(soak.ticks_), static_cast<unsigned long long>(soak.faceChecks_),
        static_cast<unsigned long long>(soak.pictureChecks_), soak.sounds_->events.size(), soak.rssAfterHour_,
        soak.rssEnd_, growth * 100);
    printf("resident / heap kB each hour:");
    for (const auto& [rss, heap] : soak.hourly_) printf(" %ld/%ld", rss, heap);
    printf("\n");
    EXPECT_LT(growth, 0.01) << "resident memory grew from " << soak.rssAfterHour_ << " kB to " << soak.rssEnd_ << " kB";
    // Under the sanitizer its count of live allocations says the same exactly.
    const long heapHour = soak.hourly_.size() > 1 ? soak.hourly_[1].second : 0;
    if (heapHour > 0) {
        EXPECT_LT(soak.heapEnd_, heapHour + heapHour / 100) << "live allocations grew from " << heapHour << " kB";
    }
}

std::string ModeName(const ::testing::TestParamInfo<SoakCase>& info) {
    const int mode = info.param.mode;
    return std::string(mode == 0   ? "Manual"
                       : mode == 1 ? "PowerMonitoring"
                                   : "Clock") +
           (info.param.palette ? "" : "TrueColour");
}

INSTANTIATE_TEST_SUITE_P(CountModes, SoakTest,
                         ::testing::Values(SoakCase{0, true}, SoakCase{1, true}, SoakCase{2, true}, SoakCase{0, false}),
                         ModeName);

}  // namespace
