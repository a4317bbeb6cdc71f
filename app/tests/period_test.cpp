// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/tests/app_fixture.h"

namespace {

using namespace testsupport;

constexpr int kForeground = 30;
constexpr int kBackground = 250;

class PeriodTest : public AppTest {
protected:
    MainWindow& StartWith(int mode) {
        ini.Set("ExecutionMode", std::to_string(mode));
        ini.Set("Foreground", std::to_string(kForeground));
        ini.Set("Background", std::to_string(kBackground));
        MainWindow& w = Start();
        DispatchDue();
        return w;
    }
    // Milliseconds until the next tick arrives, found by moving the clock on
    // one millisecond at a time.
    int NextTickAfter(int limit = 1000) {
        for (int ms = 1; ms <= limit; ++ms) {
            fakes.clock->advance(1);
            if (DispatchDue() > 0) return ms;
        }
        return -1;
    }
};

struct PeriodCase {
    int mode;
    WPARAM activate;  // wParam of WM_ACTIVATE
    bool minimised;
    int period;
};

void PrintTo(const PeriodCase& c, std::ostream* os) {
    *os << "mode " << c.mode << ", activate " << c.activate << (c.minimised ? ", minimised" : "");
}

class PeriodRuleTest : public PeriodTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(PeriodRuleTest, PeriodFollowsModeActivationAndMinimising) {
    const PeriodCase& c = GetParam();
    MainWindow& w = StartWith(c.mode);
    if (c.minimised) ShowWindow(hwnd(), SW_MINIMIZE);
    DispatchDue();
    SendMessageA(hwnd(), WM_ACTIVATE, c.activate, 0);
    EXPECT_EQ(w.ActivateFlag, c.activate != 0 ? 1 : 0);
    EXPECT_EQ(static_cast<int>(w.TimerWait()), c.period);
    EXPECT_EQ(NextTickAfter(), c.period);
    // Every tick arms the timer again with the same rule.
    EXPECT_EQ(NextTickAfter(), c.period);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, PeriodRuleTest,
    ::testing::Values(PeriodCase{2, WA_ACTIVE, false, 200}, PeriodCase{2, WA_INACTIVE, false, 200},
                      PeriodCase{2, WA_ACTIVE, true, 200}, PeriodCase{0, WA_ACTIVE, false, kForeground},
                      PeriodCase{0, WA_CLICKACTIVE, false, kForeground}, PeriodCase{1, WA_ACTIVE, false, kForeground},
                      PeriodCase{0, WA_INACTIVE, false, kBackground}, PeriodCase{1, WA_INACTIVE, false, kBackground},
                      // Inactive in the low word, minimised in the high word: the flag
                      // says active, yet the minimised window takes the background period.
                      PeriodCase{0, MAKEWPARAM(WA_INACTIVE, 1), true, kBackground}));

TEST_F(PeriodTest, AClickRestartsThePeriod) {
    MainWindow& w = StartWith(0);
    SendMessageA(hwnd(), WM_ACTIVATE, WA_ACTIVE, 0);
    ASSERT_EQ(static_cast<int>(w.TimerWait()), kForeground);
    fakes.clock->advance(20);
    EXPECT_EQ(DispatchDue(), 0);
    SendMessageA(hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
    EXPECT_EQ(NextTickAfter(), kForeground);
}

}  // namespace
