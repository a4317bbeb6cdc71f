// SPDX-License-Identifier: MIT
// Saves while another program holds WIN.INI's lock: each of 現在の位置保存,
// the setup dialog's Save and the colour dialog's OK waits for the lock once
// (not once per key), writes nothing, and says so in a message box; once the
// lock is free the same save goes through without a word.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/core/profile_internal.h"
#include "tests/dialogs/dialog_fixture.h"

namespace {

using namespace dialogtest;

std::string Bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct SaveCase {
    const char* label;
    UINT command;
    std::function<void(HWND)> act;  // in the dialog, ending it; none for a menu command
    const char* key;  // a key the save adds, or none when it writes what is there
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.label; }

class SaveFailure : public DialogAppTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveFailure, AHeldLockIsWaitedForOnceAndTheUserIsTold) {
    const SaveCase& c = GetParam();
    ini.Set("Timer", "300");
    Start();
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // the start's own writes are over
    // The lock file as another writer holds it: flock belongs to this open
    // file, which the layer's own open does not share.
    const auto lockPath = ini.file().parent_path() / ".WIN.INI.lock";
    const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string before = Bytes(ini.file());
    const int timeouts = layer::profile::LockTimeouts();
    const size_t boxes = fakes.boxes->calls.size();
    const auto started = std::chrono::steady_clock::now();
    if (c.act)
        Command(c.command, {c.act});
    else
        SendMessageA(hwnd(), WM_SYSCOMMAND, c.command, 0);
    // A measurement for the record, not a bound: the machine may be loaded.
    std::printf(
        "%s with the lock held elsewhere: the GUI thread was away %lld ms\n", c.label,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
    EXPECT_EQ(layer::profile::LockTimeouts() - timeouts, 1) << "the lock was not waited for once";
    EXPECT_EQ(Bytes(ini.file()), before) << "a part of the save was written";
    ASSERT_EQ(fakes.boxes->calls.size(), boxes + 1) << "the failure was not told";
    const std::string& text = fakes.boxes->calls.back().text;
    EXPECT_EQ(text.rfind("設定を保存できませんでした", 0), 0u) << text;
    EXPECT_NE(text.find("ほかのプログラム"), std::string::npos) << text;

    ::close(held);
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // the turn ends
    if (c.act)
        Command(c.command, {c.act});
    else
        SendMessageA(hwnd(), WM_SYSCOMMAND, c.command, 0);
    EXPECT_EQ(fakes.boxes->calls.size(), boxes + 1) << fakes.boxes->calls.back().text;
    EXPECT_EQ(layer::profile::LockTimeouts() - timeouts, 1);
    if (c.key) {
        EXPECT_NE(ini.Get(c.key), "<absent>");
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, SaveFailure,
                         ::testing::Values(SaveCase{"SavePosition", 0xE004, nullptr, "PositionX"},
                                           SaveCase{"SetupSave", 0xE001, [](HWND dlg) { Click(dlg, 3); },
                                                    "ExecutionMode"},
                                           SaveCase{"ColourOk", 0xE003, [](HWND dlg) { Click(dlg, 103); }, nullptr}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
