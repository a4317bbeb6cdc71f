// SPDX-License-Identifier: MIT
// The system bus is used only once it answered: a socket that takes the
// connection and never answers, and none at all, leave logind and UPower
// out at once instead of holding the caller; a bus that answers is used.
// Each case in a child of its own (the verdict is kept for the process),
// which an alarm ends should it hang.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <string>

#include "platform/desktop/poweroff_service.h"
#include "platform/desktop/session_service.h"
#include "platform/desktop/system_bus.h"
#include "platform/desktop/tests/test_app.h"
#include "testing/child_probe.h"

namespace {

struct BusCase {
    const char* label;
    enum Kind { Silent, Missing, Answering } kind;
    bool usable;
    bool told;  // "did not answer" on standard error
};

void PrintTo(const BusCase& c, std::ostream* os) { *os << c.label; }

class SystemBus : public ::testing::TestWithParam<BusCase> {};

TEST_P(SystemBus, IsUsedOnlyOnceItAnswered) {
    const BusCase& c = GetParam();
    layer::testing::EnsureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string socket = dir.filePath("bus").toStdString();
    int listener = -1;
    QProcess daemon;
    if (c.kind == BusCase::Silent) {
        listener = layer::testing::ListenSilently(socket);
        ASSERT_GE(listener, 0);
    } else if (c.kind == BusCase::Answering) {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "no dbus-daemon";
        daemon.start("dbus-daemon",
                     {"--session", "--nofork", "--nopidfile", QString::fromStdString("--address=unix:path=" + socket)});
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(QString::fromStdString(socket)); }, 10000));
    }
    const layer::testing::ChildRun run = layer::testing::RunInChild(dir.filePath("stderr").toStdString(), [&] {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
        const bool usable = layer::systembus::Usable();
        // With the verdict known, the services neither wait nor ask.
        const int lock = layer::TakeLogindShutdownLock();
        std::string error;
        const bool off = layer::SystemBusLogindCall()("PowerOff", false, error);
        const bool sane = usable || (lock < 0 && !off && error.find("does not answer") != std::string::npos);
        return usable != c.usable ? 1 : sane ? 0 : 2;
    });
    const std::string& text = run.said;
    ASSERT_TRUE(run.exited) << "the probe hung (signal " << run.status << ")";
    EXPECT_EQ(run.status, 0) << "1: another verdict, 2: a service asked a bus that does not answer\n" << text;
    EXPECT_EQ(text.find("did not answer") != std::string::npos, c.told) << text;
    if (listener >= 0) ::close(listener);
    if (daemon.state() != QProcess::NotRunning) {
        daemon.kill();
        daemon.waitForFinished();
    }
}

INSTANTIATE_TEST_SUITE_P(Buses, SystemBus,
                         ::testing::Values(BusCase{"SilentSocket", BusCase::Silent, false, true},
                                           BusCase{"NoBus", BusCase::Missing, false, false},
                                           BusCase{"AnsweringBus", BusCase::Answering, true, false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
