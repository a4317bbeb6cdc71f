// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <ostream>
#include <string>

#include "app/tests/app_fixture.h"
#include "palette/appaldlg.h"

namespace {

using namespace testsupport;

// A started window in manual mode; counting starts from tick count 5000.
class TimerTest : public AppTest {
protected:
    MainWindow& StartCounting(int seconds) {
        ini.Set("Timer", std::to_string(seconds));
        MainWindow& w = Start();
        fakes.sound->calls.clear();
        fakes.clock->setMs(5000);
        w.SetInternal();
        return w;
    }
    // The sounds played since the last look, as event file names.
    std::vector<std::string> Sounds() {
        std::vector<std::string> out;
        for (const SoundCall& c : fakes.sound->calls) out.push_back(c.name);
        fakes.sound->calls.clear();
        return out;
    }
    void SwitchSoundsOn() {
        for (int n = 0; n < 4; ++n) ini.Set("ApplicationSound(" + std::to_string(n) + ")", "1e" + std::to_string(n));
    }
    bool DigitsInOneMinuteColour() {
        const RGBQUAD& d = Colour(9);
        return d.rgbRed == win->Last1R && d.rgbGreen == win->Last1G && d.rgbBlue == win->Last1B;
    }
};

struct CountdownCase {
    int seconds;
    int elapsedMs;
    const char* face;
};

void PrintTo(const CountdownCase& c, std::ostream* os) { *os << c.seconds << " s after " << c.elapsedMs << " ms"; }

class CountdownFaceTest : public TimerTest, public ::testing::WithParamInterface<CountdownCase> {};

TEST_P(CountdownFaceTest, ShowsMinutesSecondsAndHundredths) {
    const CountdownCase& c = GetParam();
    MainWindow& w = StartCounting(c.seconds);
    fakes.clock->advance(static_cast<uint64_t>(c.elapsedMs));
    w.TimerFunc();
    EXPECT_EQ(FaceWanted(), c.face);
    EXPECT_EQ(FaceShown(), c.face) << "ChangeMask applies every request";
}

INSTANTIATE_TEST_SUITE_P(Faces, CountdownFaceTest,
                         ::testing::Values(CountdownCase{300, 0, "5 00 00"}, CountdownCase{300, 10, "4 59 99"},
                                           CountdownCase{300, 9, "5 00 00"},  // hundredths truncate
                                           CountdownCase{300, 61230, "3 58 77"}, CountdownCase{600, 0, "A 00 00"},
                                           CountdownCase{660, 0, "b 00 00"}, CountdownCase{720, 0, "0 00 00"},
                                           CountdownCase{30, 29990, "0 00 01"},
                                           CountdownCase{30, 45000, "0 00 00"},  // never below zero
                                           // A length beyond what 32 bits hold in hundredths.
                                           CountdownCase{2000000000, 0, "1 56 47"}));

TEST_F(TimerTest, TickCountWrappingDuringACountdown) {
    ini.Set("Timer", "300");
    MainWindow& w = Start();
    fakes.clock->setMs(0xFFFFFF00ull);  // 256 ms before the 32-bit tick count wraps
    w.SetInternal();
    fakes.clock->advance(0x200);  // 512 ms later, past the wrap
    w.TimerFunc();
    EXPECT_EQ(w.CalculateTimer(0), 30000 - 51);
    EXPECT_EQ(FaceShown(), "4 59 49");
}

struct ClockCase {
    int h, m, s;
    const char* face;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.h << ":" << c.m << ":" << c.s; }

class ClockFaceTest : public TimerTest, public ::testing::WithParamInterface<ClockCase> {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        hadTz_ = tz != nullptr;
        if (tz) oldTz_ = tz;
        setenv("TZ", "UTC0", 1);
        tzset();
        TimerTest::SetUp();
    }
    void TearDown() override {
        TimerTest::TearDown();
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadTz_ = false;
    std::string oldTz_;
};

TEST_P(ClockFaceTest, ShowsHourModuloTwelveMinutesAndSeconds) {
    const ClockCase& c = GetParam();
    ini.Set("ExecutionMode", "2");
    MainWindow& w = Start();
    const int32_t lampsBefore[2] = {w.MaskOnOff[kLamp1], w.MaskOnOff[kLamp2]};
    fakes.clock->setWall(static_cast<time_t>(86400 * 20000 + c.h * 3600 + c.m * 60 + c.s));
    // A count of 0 (midnight) ends the tick with 1, as every zero does.
    EXPECT_EQ(w.TimerFunc(), c.h == 0 && c.m == 0 && c.s == 0 ? 1 : 0);
    EXPECT_EQ(FaceShown(), c.face);
    // The clock leaves the lamps and the power state alone.
    EXPECT_EQ(w.MaskOnOff[kLamp1], lampsBefore[0]);
    EXPECT_EQ(w.MaskOnOff[kLamp2], lampsBefore[1]);
    EXPECT_EQ(w.MaskOnOff[kLamp9], 0);
    EXPECT_EQ(w.Internal, 0);
}

INSTANTIATE_TEST_SUITE_P(Faces, ClockFaceTest,
                         ::testing::Values(ClockCase{14, 5, 9, "2 05 09"}, ClockCase{22, 30, 0, "A 30 00"},
                                           ClockCase{23, 59, 59, "b 59 59"}, ClockCase{12, 0, 0, "0 00 00"},
                                           ClockCase{0, 0, 0, "0 00 00"}));

struct BatteryCase {
    BYTE ac;
    DWORD life;
    const char* face;
    int lamp1, lamp2, lamp9, result;
};

void PrintTo(const BatteryCase& c, std::ostream* os) { *os << "AC " << int(c.ac) << ", life " << c.life; }

class BatteryFaceTest : public TimerTest, public ::testing::WithParamInterface<BatteryCase> {};

TEST_P(BatteryFaceTest, ShowsTheReportedLife) {
    const BatteryCase& c = GetParam();
    ini.Set("ExecutionMode", "1");
    ini.Set("ExecutionFlag", "2");
    MainWindow& w = Start();
    const int32_t lastBefore = w.LastCount;
    fakes.power->Set(c.ac, c.life);
    EXPECT_EQ(w.TimerFunc(), c.result);
    EXPECT_EQ(FaceShown(), c.face);
    EXPECT_EQ(w.MaskOnOff[kLamp1], c.lamp1);
    EXPECT_EQ(w.MaskOnOff[kLamp2], c.lamp2);
    EXPECT_EQ(w.MaskOnOff[kLamp9], c.lamp9);
    if (c.life == 0xFFFFFFFFu) {
        EXPECT_EQ(w.Internal, 0);
        EXPECT_EQ(w.LastCount, lastBefore);
    } else {
        EXPECT_EQ(w.Internal, 1);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Faces, BatteryFaceTest,
    ::testing::Values(BatteryCase{0, 5000, "1 23 20", 1, 0, 0, 0},
                      BatteryCase{1, 5000, "1 23 20", 0, 1, 0, 0},  // lamps follow the line
                      BatteryCase{0, 3000, "0 50 00", 1, 0, 1, 0},  // under one hour: the one-minute state
                      BatteryCase{255, 7200, "2 00 00", 0, 1, 0, 0},
                      BatteryCase{0, 36000, "9 59 99", 1, 0, 0, 0},  // ten hours or more
                      BatteryCase{0, 0xFFFFFFFEu, "9 59 99", 1, 0, 0, 0},
                      BatteryCase{0, 0xFFFFFFFFu, "8 88 88", 1, 0, 0, 1}));  // no life reported
// clang-format on

TEST_F(TimerTest, OneMinuteTransitionAndItsUndoing) {
    SwitchSoundsOn();
    MainWindow& w = StartCounting(61);
    EXPECT_EQ(Sounds(), std::vector<std::string>{"e0"});
    w.TimerFunc();  // 61 s left
    EXPECT_EQ(w.MaskOnOff[kLamp9], 0);
    EXPECT_FALSE(DigitsInOneMinuteColour());
    EXPECT_TRUE(Sounds().empty());

    fakes.clock->advance(1500);
    w.TimerFunc();  // 59.5 s left
    EXPECT_EQ(FaceShown(), "0 59 50");
    EXPECT_EQ(w.MaskOnOff[kLamp9], 1);
    EXPECT_TRUE(DigitsInOneMinuteColour());
    EXPECT_EQ(Sounds(), std::vector<std::string>{"e2"});
    EXPECT_EQ(w.appPalette->Bind[0], 4);

    fakes.clock->advance(1000);
    w.TimerFunc();
    EXPECT_TRUE(Sounds().empty()) << "event 2 once per transition";

    // A longer countdown set while counting takes the state back.
    w.InitialTime = 300;
    w.TimerFunc();
    EXPECT_EQ(w.MaskOnOff[kLamp9], 0);
    EXPECT_FALSE(DigitsInOneMinuteColour());
    EXPECT_EQ(w.appPalette->Bind[0], 0);

    // And so does the switch to external power.
    w.InitialTime = 30;
    w.TimerFunc();
    ASSERT_EQ(w.MaskOnOff[kLamp9], 1);
    w.SetExternal();
    EXPECT_EQ(w.MaskOnOff[kLamp9], 0);
    EXPECT_FALSE(DigitsInOneMinuteColour());
    EXPECT_EQ(FaceShown(), "8 88 88");
}

TEST_F(TimerTest, ShortCountdownStartsInTheOneMinuteStateWithoutEventTwo) {
    SwitchSoundsOn();
    MainWindow& w = StartCounting(30);
    Sounds();
    w.TimerFunc();
    EXPECT_EQ(w.MaskOnOff[kLamp9], 1);
    EXPECT_TRUE(DigitsInOneMinuteColour());
    EXPECT_TRUE(Sounds().empty()) << "LastCount starts at 0";
}

TEST_F(TimerTest, ArrivalAtZeroOnceWithPowerOff) {
    SwitchSoundsOn();
    ini.Set("ExecutionFlag", "1");
    MainWindow& w = StartCounting(2);
    w.TimerFunc();
    Sounds();
    fakes.clock->advance(2000);
    EXPECT_EQ(w.TimerFunc(), 1);
    EXPECT_EQ(FaceShown(), "0 00 00");
    EXPECT_EQ(w.MaskOnOff[kLamp5], 1);
    EXPECT_EQ(w.MaskOnOff[kLamp6], 0);
    EXPECT_EQ(w.MaskOnOff[kLamp7], 0);
    EXPECT_EQ(w.MaskOnOff[kLamp8], 0);
    EXPECT_EQ(w.MaskOnOff[kLamp9], 0);
    EXPECT_TRUE(DigitsInOneMinuteColour());
    EXPECT_EQ(Sounds(), std::vector<std::string>{"e3"});
    ASSERT_EQ(fakes.powerOff->requests.size(), 1u);
    EXPECT_EQ(w.ExecutionFlag, 0);
    EXPECT_EQ(w.SendEndSession, 0);
    EXPECT_EQ(ini.Get("ExecutionFlag"), "1") << "cleared in memory only";
    EXPECT_EQ(w.InitialTime, 2) << "the system's own request shows no session-end countdown";

    fakes.clock->advance(1000);
    EXPECT_EQ(w.TimerFunc(), 1);
    EXPECT_TRUE(Sounds().empty());
    EXPECT_EQ(fakes.powerOff->requests.size(), 1u);
    EXPECT_EQ(w.MaskOnOff[kLamp9], 0);
}

TEST_F(TimerTest, ArrivalAtZeroWithoutTheFlagRequestsNothing) {
    MainWindow& w = StartCounting(1);
    w.TimerFunc();
    fakes.clock->advance(1000);
    EXPECT_EQ(w.TimerFunc(), 1);
    EXPECT_TRUE(fakes.powerOff->requests.empty());
}

TEST_F(TimerTest, FirstTickAtZeroNeitherSoundsNorPowersOff) {
    SwitchSoundsOn();
    ini.Set("ExecutionFlag", "1");
    MainWindow& w = StartCounting(0);
    Sounds();
    EXPECT_EQ(w.TimerFunc(), 1);
    EXPECT_EQ(FaceShown(), "0 00 00");
    EXPECT_TRUE(Sounds().empty());
    EXPECT_TRUE(fakes.powerOff->requests.empty());
    EXPECT_EQ(w.ExecutionFlag, 1);
}

TEST_F(TimerTest, ExternalStateTickShowsEightsAndKeepsLastCount) {
    MainWindow& w = Start();
    w.LastCount = 1234;
    EXPECT_EQ(w.TimerFunc(), 1);
    EXPECT_EQ(FaceShown(), "8 88 88");
    EXPECT_EQ(w.LastCount, 1234);
}

struct LineCase {
    int startInternal;
    BYTE ac;
    int internalAfter;
    const char* sound;  // event file played, or ""
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << "internal " << c.startInternal << ", AC " << int(c.ac); }

class PowerLineTest : public TimerTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PowerLineTest, ModeOneFollowsTheLine) {
    const LineCase& c = GetParam();
    SwitchSoundsOn();
    ini.Set("ExecutionMode", "1");
    MainWindow& w = Start();
    if (c.startInternal) w.SetInternal();
    Sounds();
    fakes.power->Set(c.ac, 0xFFFFFFFFu);
    w.TimerFunc();
    EXPECT_EQ(w.Internal, c.internalAfter);
    const std::vector<std::string> played = Sounds();
    if (*c.sound)
        EXPECT_EQ(played, std::vector<std::string>{c.sound});
    else
        EXPECT_TRUE(played.empty());
    EXPECT_EQ(w.MaskOnOff[kLamp1], c.internalAfter);
    EXPECT_EQ(w.MaskOnOff[kLamp2], 1 - c.internalAfter);
}

INSTANTIATE_TEST_SUITE_P(Lines, PowerLineTest,
                         ::testing::Values(LineCase{0, 0, 1, "e0"}, LineCase{1, 1, 0, "e1"}, LineCase{0, 1, 0, ""},
                                           LineCase{1, 0, 1, ""}, LineCase{0, 255, 0, ""}, LineCase{1, 255, 1, ""}));

struct ClickCase {
    int mode;
    int sizeMode;
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << "mode " << c.mode << ", size mode " << c.sizeMode; }

class LampClickTest : public TimerTest, public ::testing::WithParamInterface<ClickCase> {
protected:
    // The client point that shows the middle of the element's box.
    void ClientPointOf(int number, int& x, int& y) {
        for (MaskInfo* m = win->MaskChain; m; m = m->next) {
            if (m->number != number) continue;
            const int px = 4 * m->x + 2 * m->sizex;
            const int py = dibheight - 1 - (m->y + m->sizey / 2);
            ASSERT_EQ(MaskByPosition(win->MaskChain, px, py), number) << "the lamp is not convex enough";
            RECT rc;
            GetClientRect(hwnd(), &rc);
            switch (win->SizeMode) {
                case 2: x = px / 3, y = py / 3; break;
                case 3: x = px / 5, y = py / 5; break;
                case 4: x = px * rc.right / 640, y = py * rc.bottom / 400; break;
                default: x = px, y = py; break;
            }
            return;
        }
        FAIL() << "no element " << number;
    }
    void Click(int x, int y) { SendMessageA(hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
};

TEST_P(LampClickTest, LampsSwitchOnlyInManualMode) {
    const ClickCase& c = GetParam();
    ini.Set("ExecutionMode", std::to_string(c.mode));
    ini.Set("SizeMode", std::to_string(c.sizeMode));
    MainWindow& w = Start();
    if (c.sizeMode == 4) SetWindowPos(hwnd(), HWND_TOP, 0, 0, 500, 350, SWP_NOMOVE | SWP_NOZORDER);
    int x1, y1, x2, y2;
    ClientPointOf(1, x1, y1);
    ClientPointOf(2, x2, y2);

    Click(x1, y1);
    EXPECT_EQ(w.Internal, c.mode == 0 ? 1 : 0);
    const int32_t started = w.StartTime;
    fakes.clock->advance(100);
    Click(x1, y1);  // already in force: the countdown does not restart
    EXPECT_EQ(w.Internal, c.mode == 0 ? 1 : 0);
    if (c.mode == 0) {
        EXPECT_EQ(w.StartTime, started);
    }
    Click(x2, y2);
    EXPECT_EQ(w.Internal, 0);
    Click(x2, y2);
    EXPECT_EQ(w.Internal, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, LampClickTest,
                         ::testing::Values(ClickCase{0, 1}, ClickCase{0, 2}, ClickCase{0, 3}, ClickCase{0, 4},
                                           ClickCase{0, 5}, ClickCase{1, 1}, ClickCase{2, 1}));

TEST_F(TimerTest, ClicksOffTheLampsChangeNothing) {
    SwitchSoundsOn();
    MainWindow& w = Start();
    Sounds();
    for (int y = 0; y < 400; y += 7)
        for (int x = 0; x < 640; x += 7) {
            const int n = MaskByPosition(w.MaskChain, x, y);
            if (n == 1 || n == 2) continue;
            w.StartByClick(x, y);
        }
    EXPECT_EQ(w.Internal, 0);
    EXPECT_TRUE(Sounds().empty());
}

TEST_F(TimerTest, RightButtonDoesWhatTheLeftDoes) {
    MainWindow& w = Start();
    int px, py;
    ASSERT_TRUE(PointOfElement(w.MaskChain, 1, px, py));
    SendMessageA(hwnd(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(px, py));
    EXPECT_EQ(w.Internal, 1);
}

TEST_F(TimerTest, ShutdownCountdownWithZeroDoesNothing) {
    ini.Set("ShutdownWait", "0");
    SwitchSoundsOn();
    MainWindow& w = Start();
    Sounds();
    SendMessageA(hwnd(), WM_ENDSESSION, 1, 0);
    EXPECT_EQ(w.Internal, 0);
    EXPECT_EQ(w.MaskOnOff[kLamp8], 0);
    EXPECT_TRUE(Sounds().empty());
}

struct EndSessionCase {
    int keptMode;
    int startInternal;
    std::vector<std::string> sounds;
};

void PrintTo(const EndSessionCase& c, std::ostream* os) {
    *os << "mode " << c.keptMode << ", internal " << c.startInternal;
}

class ShutdownCountdownTest : public TimerTest, public ::testing::WithParamInterface<EndSessionCase> {};

TEST_P(ShutdownCountdownTest, CountsDownThenPutsTheSettingsBack) {
    const EndSessionCase& c = GetParam();
    SwitchSoundsOn();
    ini.Set("ExecutionMode", std::to_string(c.keptMode));
    ini.Set("Timer", "300");
    MainWindow& w = Start();
    if (c.startInternal) w.SetInternal();
    Sounds();
    // The countdown spins on the tick count alone; this clock moves as it is read.
    layer::SetClockService(std::make_shared<SteppingClock>(100000, 7));
    SendMessageA(hwnd(), WM_ENDSESSION, 1, 0);
    EXPECT_EQ(w.InitialTime, 300);
    EXPECT_EQ(w.ExecutionMode, c.keptMode);
    EXPECT_EQ(w.Internal, 1);
    EXPECT_EQ(w.LastCount, 0);
    EXPECT_EQ(FaceShown(), "0 00 00");
    EXPECT_EQ(w.MaskOnOff[kLamp5], 1);
    EXPECT_EQ(w.MaskOnOff[kLamp8], 0);
    EXPECT_EQ(Sounds(), c.sounds);
    EXPECT_TRUE(IsWindowVisible(hwnd()));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Kept, ShutdownCountdownTest,
    ::testing::Values(EndSessionCase{0, 0, {"e0", "e3"}},  // from external power
                      EndSessionCase{0, 1, {"e1", "e0", "e3"}},  // counting: back to external first
                      EndSessionCase{2, 0, {"e1", "e0", "e3"}}));  // the clock
// clang-format on

// Windows answers a shutdown request after the call has returned: the flag
// of our own request stays up until the end-session message has come.
TEST_F(TimerTest, OwnRequestAnsweredAfterTheCallShowsNoCountdown) {
    ini.Set("ShutdownWait", "5");
    MainWindow& w = Start();
    for (WPARAM ending : {1, 0}) {
        w.SendEndSession = 1;  // an accepted request, not answered yet
        SendMessageA(hwnd(), WM_ENDSESSION, ending, 0);
        EXPECT_EQ(w.Internal, 0) << ending;
        EXPECT_EQ(w.InitialTime, 300) << ending;
        EXPECT_EQ(w.SendEndSession, 0) << ending;
    }
}

TEST_F(TimerTest, RefusedRequestLeavesTheSessionEndCountdownOn) {
    SwitchSoundsOn();
    ini.Set("ExecutionFlag", "1");
    ini.Set("ShutdownWait", "5");
    fakes.powerOff->answer = FALSE;
    MainWindow& w = StartCounting(1);
    w.TimerFunc();
    fakes.clock->advance(1000);
    EXPECT_EQ(w.TimerFunc(), 1);
    ASSERT_EQ(fakes.powerOff->requests.size(), 1u);
    EXPECT_EQ(w.SendEndSession, 0);
    // The session then ends by other means: the countdown is shown.
    Sounds();
    layer::SetClockService(std::make_shared<SteppingClock>(100000, 7));
    SendMessageA(hwnd(), WM_ENDSESSION, 1, 0);
    EXPECT_EQ(FaceShown(), "0 00 00");
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"e1", "e0", "e3"})) << "the countdown ran to zero";
    EXPECT_EQ(fakes.powerOff->requests.size(), 1u);
}

TEST_F(TimerTest, EndSessionCancelledOrRequestedByUsDoesNothing) {
    ini.Set("ShutdownWait", "5");
    MainWindow& w = Start();
    SendMessageA(hwnd(), WM_ENDSESSION, 0, 0);
    EXPECT_EQ(w.Internal, 0);
    w.SendEndSession = 1;
    SendMessageA(hwnd(), WM_ENDSESSION, 1, 0);
    EXPECT_EQ(w.Internal, 0);
    w.SendEndSession = 0;
}

}  // namespace
