// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <csignal>
#include <vector>

#include "platform/desktop/session_service.h"
#include "platform/desktop/tests/test_app.h"

namespace {

// Stands in for logind's lock: the service holds the write end of a pipe;
// the read end sees end-of-file once it lets go.
class FakeLogind {
public:
    ~FakeLogind() {
        for (int fd : readEnds) ::close(fd);
    }
    int take() {
        int p[2];
        if (::pipe(p) != 0) return -1;
        ::fcntl(p[0], F_SETFL, O_NONBLOCK);
        readEnds.push_back(p[0]);
        return p[1];
    }
    bool released(size_t lock) const {
        char c;
        return ::read(readEnds.at(lock), &c, 1) == 0;
    }
    std::vector<int> readEnds;
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { layer::testing::EnsureApp(); }

    layer::DesktopSessionService::Hooks hooks() {
        layer::DesktopSessionService::Hooks h;
        h.takeLock = [this] { return logind.take(); };
        h.deliver = [this](LPARAM reason) {
            delivered.push_back(reason);
            return answer;
        };
        h.quit = [this] { ++quits; };
        return h;
    }

    FakeLogind logind;
    std::vector<LPARAM> delivered;
    BOOL answer = TRUE;
    int quits = 0;
};

TEST_F(SessionTest, ShutdownDeliversOnceAndReleasesTheLock) {
    layer::DesktopSessionService svc(hooks());
    svc.start(true, false);
    ASSERT_TRUE(svc.holdsLock());
    ASSERT_EQ(logind.readEnds.size(), 1u);
    EXPECT_FALSE(logind.released(0));

    svc.onPrepareForShutdown(true);
    EXPECT_EQ(delivered, (std::vector<LPARAM>{0}));
    EXPECT_TRUE(logind.released(0));
    EXPECT_FALSE(svc.holdsLock());

    svc.onPrepareForShutdown(true);
    EXPECT_EQ(delivered.size(), 1u) << "delivered twice";
}

TEST_F(SessionTest, CancelledShutdownTakesTheLockAgain) {
    layer::DesktopSessionService svc(hooks());
    svc.start(true, false);
    svc.onPrepareForShutdown(true);
    svc.onPrepareForShutdown(false);
    EXPECT_TRUE(svc.holdsLock());
    ASSERT_EQ(logind.readEnds.size(), 2u);
    EXPECT_FALSE(logind.released(1));
    svc.onPrepareForShutdown(true);
    EXPECT_EQ(delivered.size(), 2u);
    EXPECT_TRUE(logind.released(1));
}

// The core tells the service once the windows have answered.
TEST_F(SessionTest, HandledEndLetsGoOfTheLock) {
    layer::DesktopSessionService svc(hooks());
    svc.start(true, false);
    svc.endSessionHandled();
    EXPECT_TRUE(logind.released(0));
}

// After our own power-off request the layer has delivered the end already.
TEST_F(SessionTest, OwnPowerOffIsNotDeliveredAgain) {
    layer::DesktopSessionService svc(hooks());
    svc.start(true, false);
    svc.powerOffAccepted();
    svc.onPrepareForShutdown(true);
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(logind.released(0));
}

TEST_F(SessionTest, RefusedEndCanComeAgain) {
    answer = FALSE;
    layer::DesktopSessionService svc(hooks());
    svc.start(true, false);
    svc.onPrepareForShutdown(true);
    EXPECT_FALSE(svc.ended());
    EXPECT_TRUE(logind.released(0)) << "logind kept waiting for a refusing program";
    svc.onPrepareForShutdown(false);
    answer = TRUE;
    svc.onPrepareForShutdown(true);
    EXPECT_EQ(delivered.size(), 2u);
    EXPECT_TRUE(svc.ended());
}

TEST_F(SessionTest, NoLogindNoLock) {
    auto h = hooks();
    h.takeLock = [] { return -1; };
    layer::DesktopSessionService svc(h);
    svc.start(true, false);
    EXPECT_FALSE(svc.holdsLock());
    svc.onPrepareForShutdown(true);
    EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(SessionTest, SigtermEndsTheSessionSigintQuits) {
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    {
        layer::DesktopSessionService svc(hooks());
        svc.start(false, true);
        std::raise(SIGTERM);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.empty(); }));
        EXPECT_EQ(delivered, (std::vector<LPARAM>{static_cast<LPARAM>(ENDSESSION_LOGOFF)}));

        std::raise(SIGINT);
        ASSERT_TRUE(QTest::qWaitFor([&] { return quits > 0; }));
        EXPECT_EQ(delivered.size(), 1u) << "SIGINT showed the countdown";
    }
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "SIGINT not given back";
}

}  // namespace
