// SPDX-License-Identifier: MIT
// The end of the session through the layer's core: the messages reach a real
// window, its countdown runs inside WM_ENDSESSION, and the process ends
// (through the exit hook) only after that.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <csignal>
#include <string>
#include <vector>

#include "platform/desktop/poweroff_service.h"
#include "platform/desktop/session_service.h"
#include "platform/desktop/tests/test_app.h"
#include "testing/fakes.h"
#include "testing/layer.h"

namespace {

std::vector<std::string>* gLog = nullptr;
BOOL gRefuse = FALSE;

// Stands in for the gadget: a countdown of three steps when the session
// ends, nothing when the end was called off.
LRESULT CALLBACK GadgetProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_QUERYENDSESSION:
            gLog->push_back(lp == static_cast<LPARAM>(ENDSESSION_LOGOFF) ? "query logoff" : "query");
            return gRefuse ? FALSE : TRUE;
        case WM_ENDSESSION:
            gLog->push_back(wp ? "end TRUE" : "end FALSE");
            if (wp == 1)
                for (int i = 3; i >= 0; --i) gLog->push_back("count " + std::to_string(i));
            return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

class EndSession : public ::testing::Test {
protected:
    void SetUp() override {
        layer::testing::EnsureApp();
        layer::testing::ResetLayer();
        gLog = &log;
        gRefuse = FALSE;
        layer::SetProcessExitHook([this](int code) {
            log.push_back("exit");
            exitCode = code;
        });
        WNDCLASSA wc{};
        wc.lpfnWndProc = GadgetProc;
        wc.lpszClassName = "EndSessionGadget";
        ASSERT_NE(RegisterClassA(&wc), 0);
        hwnd = CreateWindowExA(0, "EndSessionGadget", "gadget", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
    }
    void TearDown() override {
        layer::testing::ResetLayer();
        gLog = nullptr;
        unsetenv("QUOLBRIX_POWEROFF_DRYRUN");
    }

    std::vector<std::string> log;
    int exitCode = -1;
    HWND hwnd = nullptr;
};

const std::vector<std::string> kEnded{"query", "end TRUE", "count 3", "count 2", "count 1", "count 0", "exit"};

TEST_F(EndSession, FakeServiceDeliversAndTheProgramEnds) {
    auto session = std::make_shared<layer::testing::FakeSessionService>();
    layer::SetSessionService(session);
    EXPECT_TRUE(session->endSession());
    EXPECT_EQ(log, kEnded);
    EXPECT_EQ(session->handled, 1);
}

TEST_F(EndSession, RefusedEndChangesNothing) {
    gRefuse = TRUE;
    auto session = std::make_shared<layer::testing::FakeSessionService>();
    layer::SetSessionService(session);
    EXPECT_FALSE(session->endSession());
    EXPECT_EQ(log, (std::vector<std::string>{"query", "end FALSE"}));
    EXPECT_TRUE(IsWindow(hwnd));
}

// logind's PrepareForShutdown: the lock goes only once the countdown is over.
TEST_F(EndSession, ShutdownSignalRunsTheCountdownThenLetsLogindGo) {
    int lock[2];
    ASSERT_EQ(::pipe(lock), 0);
    ::fcntl(lock[0], F_SETFL, O_NONBLOCK);
    layer::DesktopSessionService::Hooks hooks;
    hooks.takeLock = [&] { return lock[1]; };
    hooks.deliver = [&](LPARAM reason) {
        char c;
        log.push_back(::read(lock[0], &c, 1) == 0 ? "lock free" : "lock held");
        return layer::DeliverEndSession(reason);
    };
    auto session = std::make_shared<layer::DesktopSessionService>(hooks);
    session->start(true, false);
    layer::SetSessionService(session);
    session->onPrepareForShutdown(true);
    std::vector<std::string> want{"lock held"};
    want.insert(want.end(), kEnded.begin(), kEnded.end());
    EXPECT_EQ(log, want);
    char c;
    EXPECT_EQ(::read(lock[0], &c, 1), 0) << "logind still held back";
    ::close(lock[0]);
}

TEST_F(EndSession, SigtermIsALogout) {
    layer::DesktopSessionService::Hooks hooks;
    hooks.deliver = [](LPARAM reason) { return layer::DeliverEndSession(reason); };
    auto session = std::make_shared<layer::DesktopSessionService>(hooks);
    session->start(false, true);
    layer::SetSessionService(session);
    std::raise(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.empty() && log.back() == "exit"; }));
    EXPECT_EQ(log.front(), "query logoff");
    EXPECT_EQ(log.size(), kEnded.size());
}

// ExitWindowsEx in a dry run: one logged request, the messages inside the
// call, and logind's later announcement is not delivered a second time.
TEST_F(EndSession, DryRunPowerOffEndsOnce) {
    setenv("QUOLBRIX_POWEROFF_DRYRUN", "1", 1);
    layer::DesktopSessionService::Hooks hooks;
    hooks.deliver = [](LPARAM reason) { return layer::DeliverEndSession(reason); };
    auto session = std::make_shared<layer::DesktopSessionService>(hooks);
    session->start(false, false);
    auto powerOff = std::make_shared<layer::LogindPowerOffService>([](const std::string&, bool, std::string&) {
        ADD_FAILURE() << "logind asked in a dry run";
        return false;
    });
    powerOff->onAccepted = [session] { session->powerOffAccepted(); };
    layer::SetSessionService(session);
    layer::SetPowerOffService(powerOff);

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(ExitWindowsEx(EWX_SHUTDOWN, 0));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, kEnded);
    size_t first = err.find("dry run");
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("dry run", first + 1), std::string::npos) << err;

    session->onPrepareForShutdown(true);
    EXPECT_EQ(log, kEnded);
}

}  // namespace
