// SPDX-License-Identifier: MIT
// The warnings through the desktop's notifications, on the fake service in
// virtual time: when the timer engine sends them, what they say, and what
// their actions do.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/tests/app_fixture.h"
#include "testing/layer.h"

namespace {

using namespace testsupport;
using Call = FakeNotifications::Call;
using layer::Notice;

// A summary and how the call went, as a test reads it: "show <summary>" or
// "close <n>", n counting the shows from 1.
std::vector<std::string> Story(const FakeNotifications& n) {
    // Keeps the calls in order, so comparing one vector checks texts, number and sequence
    // together.
    std::vector<std::string> out;
    for (const Call& c : n.calls)
        out.push_back(c.kind == Call::Kind::Show ? "show " + c.notice.summary : "close " + std::to_string(c.id));
    return out;
}

// Runs the real message loop against fake clocks. Begin sets the tick count to 10000, and RunFor
// and Since subtract the same value, so the times in the tests count from the start of the
// countdown.
class NoticeTest : public AppTest {
protected:
    void SetUp() override {
        // A skip in the base method leaves just that method, so the lines below still run and save
        // TZ, which TearDown restores in either case.
        AppTest::SetUp();
        // Ticks every 100 ms in virtual time, whether the window is active or not.
        ini.Set("Foreground", "100");
        ini.Set("Background", "100");
        const char* tz = getenv("TZ");
        // The flag tells an unset TZ from an empty one, and the text is copied because setenv may
        // invalidate the pointer from getenv.
        hadTz_ = tz != nullptr;
        if (tz) oldTz_ = tz;
        setenv("TZ", "UTC0", 1);
        tzset();
        // Noon in the zone set above, so the clock times in the notice texts do not depend on the
        // machine.
        fakes.clock->setWall(12 * 3600);
    }
    void TearDown() override {
        // The window goes first, while the test's time zone is still in force; then TZ is put back
        // for later tests in the same process.
        AppTest::TearDown();
        ResetEndOfSession();
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // The window from the profile, counting down from tick count 10000 in
    // manual mode (a lamp-1 click); in power monitoring the line decides.
    MainWindow& Begin(const std::string& seconds, const std::string& flag, const std::string& mode = "0") {
        // The profile must be complete before Start, because the window is built from it.
        ini.Set("Timer", seconds);
        ini.Set("ExecutionFlag", flag);
        ini.Set("ExecutionMode", mode);
        MainWindow& w = Start();
        // Must come before SetInternal, so that the countdown starts at the tick count the tests
        // subtract.
        fakes.clock->setMs(10000);
        if (mode == "0") w.SetInternal();
        return w;
    }
    // Runs the message loop for ms of virtual time; each time it would wait,
    // step() runs first (with the tick count since Begin).
    void RunFor(uint64_t ms, const std::function<void(uint64_t)>& step = {}) {
        // The handler moves the fake clock on where the loop would otherwise wait, so a run of 100
        // seconds takes no real waiting. The step comes before the advance, so what it does
        // happens at the tick count it was given.
        auto advance = AdvanceClockWhenIdle(fakes.clock, ms);
        SetIdleHandler([&](int t) {
            if (step) step(fakes.clock->monotonicMs() - 10000);
            advance(t);
        });
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // The handler refers to locals of this call and must not outlive it.
        SetIdleHandler(nullptr);
    }
    // Chooses the action once the first notice is up.
    std::function<void(uint64_t)> ChooseOnce(const std::string& label, uint64_t after = 0) {
        // The done flag lives inside the returned function object, so the action is chosen a
        // single time however often the loop goes idle. Until the given time has come and a notice
        // is open, the step does nothing.
        return [this, label, after, done = false](uint64_t since) mutable {
            if (done || since < after || fakes.notices->open().empty()) return;
            done = true;
            EXPECT_TRUE(fakes.notices->choose(fakes.notices->open().front(), label));
        };
    }
    DWORD Since(const Call& c) const { return c.tick - 10000; }

private:
    bool hadTz_ = false;
    std::string oldTz_;
};

TEST_F(NoticeTest, OneMinuteWarningBeforeThePowerOffThenClosedAtZero) {
    Begin("90", "1");
    // Runs five seconds past zero, so a second notice or a second power-off request would be seen
    // too.
    RunFor(95000);
    const auto& calls = fakes.notices->calls;
    ASSERT_EQ(Story(*fakes.notices), (std::vector<std::string>{"show あと1分で電源を切ります", "close 1"}));
    const Notice& n = calls[0].notice;
    // The time in the text is the noon from SetUp plus the 59 seconds left.
    EXPECT_EQ(n.body, "残り59秒（12時00分59秒に電源を切ります）");
    EXPECT_EQ(n.actions, (std::vector<std::string>{"中止", "表示"}));
    EXPECT_EQ(n.urgency, Notice::Urgency::Critical);
    EXPECT_EQ(n.window, hwnd());
    // The moment the one-minute lamp lights: the first tick below 60 s.
    EXPECT_GT(Since(calls[0]), 30000u);
    // With a tick every 100 ms, the first one below 60 seconds comes at most 100 ms after the
    // 30-second mark. The bounds at zero follow in the same way from 90 seconds.
    EXPECT_LE(Since(calls[0]), 30100u);
    EXPECT_GE(Since(calls[1]), 90000u);
    EXPECT_LE(Since(calls[1]), 90100u);
    EXPECT_EQ(fakes.powerOff->requests.size(), 1u);
}

// The texts go into the profile as they are. The story is the complete list of expected calls, so
// an extra notice fails the case just as a missing one does.
struct WhenCase {
    const char* name;
    const char* seconds;
    const char* flag;
    const char* mode;
    const char* notifications;  // the profile key, or null
    std::vector<std::string> story;
    size_t powerOffs;
};

void PrintTo(const WhenCase& c, std::ostream* os) { *os << c.name; }

class NoticeWhenTest : public NoticeTest, public ::testing::WithParamInterface<WhenCase> {};

TEST_P(NoticeWhenTest, SentWhereTheEngineSaysSo) {
    const WhenCase& c = GetParam();
    // A null leaves the key out of the profile, and the cases without it expect the notices to be
    // on.
    if (c.notifications) ini.Set("Notifications", c.notifications);
    if (std::string(c.mode) == "1") fakes.power->Set(0, 0xFFFFFFFFu);  // on battery from the start
    MainWindow& w = Begin(c.seconds, c.flag, c.mode);
    // Longer than the 70 seconds of the longest case, so each countdown here reaches zero.
    RunFor(100000);
    EXPECT_EQ(Story(*fakes.notices), c.story);
    EXPECT_EQ(fakes.powerOff->requests.size(), c.powerOffs);
    // The normal notice at zero may stay open; a critical one may not.
    for (uint32_t id : fakes.notices->open())
        EXPECT_NE(fakes.notices->find(id)->urgency, Notice::Urgency::Critical) << "no warning stays up after zero";
    EXPECT_EQ(w.OneMinuteNotice, 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, NoticeWhenTest,
    ::testing::Values(
        WhenCase{"PowerOffInPowerMonitoring", "70", "1", "1", nullptr,
                 {"show あと1分で電源を切ります", "close 1"}, 1},
        WhenCase{"ZeroWithoutPowerOff", "70", "0", "0", nullptr, {"show 時間になりました"}, 0},
        WhenCase{"ZeroWithoutPowerOffInPowerMonitoring", "70", "0", "1", nullptr, {"show 時間になりました"}, 0},
        // Shorter than a minute: the lamp lights at the first tick, the warning with it.
        WhenCase{"ShortCountdown", "30", "1", "0", nullptr, {"show あと1分で電源を切ります", "close 1"}, 1},
        WhenCase{"SwitchedOff", "70", "1", "0", "0", {}, 1},
        WhenCase{"SwitchedOffWithoutPowerOff", "70", "0", "0", "0", {}, 0},
        WhenCase{"SwitchedOnExplicitly", "70", "0", "0", "1", {"show 時間になりました"}, 0}),
    [](const ::testing::TestParamInfo<WhenCase>& i) { return std::string(i.param.name); });
// clang-format on

TEST_F(NoticeTest, ShortCountdownSaysTheSecondsLeft) {
    Begin("30", "1");
    RunFor(1000);
    ASSERT_EQ(fakes.notices->calls.size(), 1u);
    // Gives the whole count of 30 seconds, since a countdown that starts under a minute has no
    // minute mark to wait for.
    EXPECT_EQ(fakes.notices->calls[0].notice.body, "残り30秒（12時00分30秒に電源を切ります）");
}

TEST_F(NoticeTest, ZeroWithoutPowerOffIsANormalNoticeWithoutActions) {
    Begin("5", "0");
    RunFor(6000);
    // One call in total: five seconds is under a minute, but without a power-off there is no
    // one-minute warning.
    ASSERT_EQ(fakes.notices->calls.size(), 1u);
    const Call& c = fakes.notices->calls[0];
    EXPECT_EQ(c.notice.summary, "時間になりました");
    EXPECT_EQ(c.notice.body, "カウントダウンが0になりました");
    EXPECT_TRUE(c.notice.actions.empty());
    EXPECT_EQ(c.notice.urgency, Notice::Urgency::Normal);
    EXPECT_GE(Since(c), 5000u);
    EXPECT_LE(Since(c), 5100u);
}

TEST_F(NoticeTest, CancelInManualModeStopsTheCountdown) {
    MainWindow& w = Begin("90", "1");
    // The warning comes just after 30 seconds and is answered at 35. The run goes on past the 90
    // seconds at which zero would have come, so the empty request list below shows that the
    // countdown really stopped.
    RunFor(100000, ChooseOnce("中止", 35000));
    ASSERT_EQ(Story(*fakes.notices), (std::vector<std::string>{"show あと1分で電源を切ります", "close 1"}));
    EXPECT_GE(Since(fakes.notices->calls[1]), 35000u);
    EXPECT_LE(Since(fakes.notices->calls[1]), 35200u) << "closed when chosen, not at zero";
    EXPECT_EQ(w.Internal, 0);
    EXPECT_EQ(FaceShown(), "8 88 88");
    EXPECT_EQ(w.MaskOnOff[kLamp2], 1) << "as a click on the external-power lamp";
    EXPECT_TRUE(fakes.powerOff->requests.empty());
    // Cancelling drops this countdown but leaves the setting alone, both in the window and in the
    // profile.
    EXPECT_EQ(w.ExecutionFlag, 1);
    EXPECT_EQ(ini.Get("ExecutionFlag"), "1");
}

TEST_F(NoticeTest, CancelInPowerMonitoringReachesZeroWithoutPowerOffForThisCountdownOnly) {
    // Set before the window is built, so that power monitoring finds the battery in use from the
    // start.
    fakes.power->Set(0, 0xFFFFFFFFu);
    MainWindow& w = Begin("70", "1", "1");
    // The warning is due just after 10 seconds, so the choice at 15 finds it open. Here the line
    // decides about counting, so cancelling takes away the power-off and not the countdown.
    RunFor(80000, ChooseOnce("中止", 15000));
    EXPECT_EQ(Story(*fakes.notices),
              (std::vector<std::string>{"show あと1分で電源を切ります", "close 1", "show 時間になりました"}));
    EXPECT_TRUE(fakes.powerOff->requests.empty());
    EXPECT_EQ(FaceShown(), "0 00 00") << "the countdown went on to zero";
    EXPECT_EQ(w.MaskOnOff[kLamp5], 1);
    EXPECT_EQ(fakes.notices->calls[2].notice.body, "カウントダウンが0になりました（電源は切りません）");
    EXPECT_EQ(w.ExecutionFlag, 1) << "the setting stays";
    EXPECT_EQ(ini.Get("ExecutionFlag"), "1");

    // Mains and battery again: a new countdown, warned of and powering off.
    fakes.notices->calls.clear();
    fakes.power->Set(1, 0xFFFFFFFFu);
    // The ticks in this second let the window see mains power. Without them it would find the
    // battery before and after, and no new countdown would begin.
    RunFor(1000);
    fakes.power->Set(0, 0xFFFFFFFFu);
    RunFor(80000);
    // Clearing the list does not restart the numbers: the first countdown used 1 for its warning
    // and 2 for the notice at zero, so this warning is 3.
    EXPECT_EQ(Story(*fakes.notices), (std::vector<std::string>{"show あと1分で電源を切ります", "close 3"}));
    // The list of requests was not cleared and was empty after the first countdown, so this one
    // belongs to the second.
    EXPECT_EQ(fakes.powerOff->requests.size(), 1u);
}

TEST_F(NoticeTest, ShowRestoresAndRaisesThePanelAndKeepsTheWarning) {
    MainWindow& w = Begin("90", "1");
    RunFor(31000);
    ASSERT_EQ(fakes.notices->open().size(), 1u);
    // Minimised first, so that the action has something to restore.
    ShowWindow(hwnd(), SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(hwnd()));
    EXPECT_TRUE(fakes.notices->choose(fakes.notices->open().front(), "表示"));
    // The choice takes effect through the message loop, so the panel is checked after running it.
    RunFor(1000);
    EXPECT_FALSE(IsIconic(hwnd()));
    EXPECT_TRUE(IsWindowVisible(hwnd()));
    EXPECT_EQ(GetActiveWindow(), hwnd());
    EXPECT_EQ(fakes.notices->open().size(), 1u) << "the warning stays up";
    EXPECT_EQ(w.Internal, 1) << "and the countdown goes on";
}

TEST_F(NoticeTest, StoppingOrALongerCountClosesTheWarning) {
    MainWindow& w = Begin("90", "1");
    RunFor(31000);
    ASSERT_EQ(fakes.notices->open().size(), 1u);
    w.SetExternal();  // the lamp-2 click's own call
    // Closed within the call itself; no message loop runs in between.
    EXPECT_TRUE(fakes.notices->open().empty());

    w.SetInternal();
    RunFor(31000);
    ASSERT_EQ(fakes.notices->open().size(), 1u);
    // About 31 seconds have passed, so a count of 300 leaves about 269. That is above a minute
    // again, and the next tick withdraws the warning.
    w.InitialTime = 300;  // set in the setup dialog while counting
    RunFor(1000);
    EXPECT_TRUE(fakes.notices->open().empty());
    EXPECT_EQ(Story(*fakes.notices), (std::vector<std::string>{"show あと1分で電源を切ります", "close 1",
                                                               "show あと1分で電源を切ります", "close 2"}));
}

TEST_F(NoticeTest, ALateOrForeignCancelChangesNothing) {
    MainWindow& w = Begin("90", "1");
    RunFor(31000);
    ASSERT_EQ(fakes.notices->open().size(), 1u);
    // The message carries the action's index in wParam and the notice's number in lParam. This one
    // has a valid index with an unknown number; the next has the open notice's number with an
    // index beyond its two actions.
    PostMessageA(hwnd(), kMsgNotice, 0, 77);  // no notice of ours
    PostMessageA(hwnd(), kMsgNotice, 9, static_cast<LPARAM>(fakes.notices->open().front()));  // no such action
    RunFor(1000);
    EXPECT_EQ(w.Internal, 1);
    EXPECT_EQ(fakes.notices->open().size(), 1u);
}

TEST_F(NoticeTest, NoServerChangesNothing) {
    // The fake then refuses to show anything and records no call, so the window has no notice
    // number to keep.
    fakes.notices->answer = false;
    MainWindow& w = Begin("70", "1");
    RunFor(80000);
    EXPECT_TRUE(fakes.notices->calls.empty());
    EXPECT_EQ(w.OneMinuteNotice, 0u);
    EXPECT_EQ(fakes.powerOff->requests.size(), 1u) << "the power-off comes as before";
}

TEST_F(NoticeTest, RefusedPowerOffSaysSoAtZero) {
    // The request is made but refused. The warning still closes at zero, and the notice that
    // follows gives the refusal as its reason.
    fakes.powerOff->answer = FALSE;
    Begin("70", "1");
    RunFor(80000);
    ASSERT_EQ(Story(*fakes.notices),
              (std::vector<std::string>{"show あと1分で電源を切ります", "close 1", "show 時間になりました"}));
    EXPECT_EQ(fakes.notices->calls[2].notice.body, "カウントダウンが0になりました（電源を切れませんでした）");
}

TEST_F(NoticeTest, BatteryLifeBelowAnHourSaysSo) {
    // Just above the hour of 3600 seconds, so nothing is sent yet; 3599 is the first value below
    // it and reads as 59 minutes 59 seconds.
    fakes.power->Set(0, 3700);
    MainWindow& w = Begin("300", "3", "1");
    RunFor(1000);
    EXPECT_TRUE(fakes.notices->calls.empty());
    fakes.power->Set(0, 3599);
    RunFor(1000);
    ASSERT_EQ(fakes.notices->calls.size(), 1u);
    EXPECT_EQ(fakes.notices->calls[0].notice.summary, "電池残量が1時間を切りました");
    EXPECT_EQ(fakes.notices->calls[0].notice.body, "電池残量 59分59秒。0になると電源を切ります");
    // 中止, then the charger: a later fall below the hour warns again.
    EXPECT_TRUE(fakes.notices->choose(1, "中止"));
    RunFor(1000);
    EXPECT_EQ(w.PowerOffCancelled, 1);
    // The line value stays 0, so it is the battery life rising above the hour that ends the
    // cancellation. The fall to 3000 then counts as a new one and warns again.
    fakes.power->Set(0, 3700);
    RunFor(1000);
    EXPECT_EQ(w.PowerOffCancelled, 0);
    fakes.power->Set(0, 3000);
    RunFor(1000);
    EXPECT_EQ(Story(*fakes.notices), (std::vector<std::string>{"show 電池残量が1時間を切りました", "close 1",
                                                               "show 電池残量が1時間を切りました"}));
}

TEST_F(NoticeTest, EndOfSessionCountdownSendsNone) {
    ini.Set("ShutdownWait", "5");
    Begin("300", "0");
    fakes.notices->calls.clear();
    // The end-of-session countdown runs inside the SendMessageA call, where RunFor is not there to
    // move the fake clock. A clock that moves on by itself takes its place, or the count would not
    // reach zero.
    layer::SetClockService(std::make_shared<SteppingClock>(100000, 7));
    SendMessageA(hwnd(), WM_ENDSESSION, 1, 0);
    EXPECT_EQ(FaceShown(), "0 00 00") << "the countdown ran to zero";
    EXPECT_TRUE(fakes.notices->calls.empty());
}

}  // namespace
