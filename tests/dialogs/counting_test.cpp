// SPDX-License-Identifier: MIT
// While any of the four dialogs is open, the panel keeps counting: the
// dialog's loop dispatches the main window's timer ticks.

#include "tests/dialogs/dialog_fixture.h"

namespace {

using namespace dialogtest;

struct DialogCase {
    UINT command;
    int closeWith;
    const char* name;
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class CountingTest : public DialogAppTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(CountingTest, ThePanelKeepsCountingWhileTheDialogIsOpen) {
    const DialogCase c = GetParam();
    ini.Set("ExecutionMode", "2");  // the clock: the face follows the wall time
    fakes.clock->setWall(12 * 3600 + 34 * 60 + 56);
    Start();
    fakes.clock->advance(1000);
    testsupport::DispatchDue();
    const std::string before = FaceShown();
    std::string during;
    bool open = false;
    Command(c.command, {[&](HWND) {
                            fakes.clock->advance(1000);
                            fakes.clock->setWall(12 * 3600 + 34 * 60 + 58);
                        },
                        [&](HWND dlg) {
                            during = FaceShown();
                            open = layer::IsDialogWindow(dlg);
                            Click(dlg, c.closeWith);
                        }});
    EXPECT_TRUE(open);
    EXPECT_NE(during, before);
    EXPECT_EQ(during.substr(during.size() - 2), "58");
}

INSTANTIATE_TEST_SUITE_P(EveryDialog, CountingTest,
                         ::testing::Values(DialogCase{0xE000, IDOK, "about"}, DialogCase{0xE001, IDCANCEL, "setup"},
                                           DialogCase{0xE002, IDCANCEL, "sound"},
                                           DialogCase{0xE003, IDCANCEL, "colour"}));

}  // namespace
