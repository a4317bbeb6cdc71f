// SPDX-License-Identifier: MIT
// The single-instance claim against a private session bus of its own.
#include "platform/qt/main/single_instance.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/child_probe.h"
#include "testing/private_bus.h"

namespace {

using layer::qt::InstanceRole;

class SingleInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "single_instance_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        bus_ = new layer::testing::PrivateBus();
        if (!bus_->start()) return;
        address_ = bus_->address().toStdString();
        ready_ = true;
    }
    static void TearDownTestSuite() { delete bus_; }
    void SetUp() override {
        if (!ready_) GTEST_SKIP() << "no private D-Bus daemon could be started";
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }

    static layer::testing::PrivateBus* bus_;
    static std::string address_;
    static bool ready_;
};

layer::testing::PrivateBus* SingleInstanceTest::bus_ = nullptr;
std::string SingleInstanceTest::address_;
bool SingleInstanceTest::ready_ = false;

// The first claim owns the name; a later one is told to end, and the first
// hears its Raise on the GUI thread, once per later start, with that start's
// start-up id.
TEST_F(SingleInstanceTest, LaterStartsRaiseTheFirstAndEnd) {
    std::vector<std::string> ids;
    bool onGui = true;
    ASSERT_EQ(layer::qt::ClaimSingleInstance("org.quolbrix.Test.Raise",
                                             [&](const std::string& id) {
                                                 onGui = onGui && QThread::currentThread() ==
                                                                      QCoreApplication::instance()->thread();
                                                 ids.push_back(id);
                                             }),
              InstanceRole::First);
    const std::string sent[] = {"", "launcher-1-host-quolbrix-0_TIME42", "空白 と \"引用\"", "\xff not UTF-8"};
    const std::string heard[] = {"", "launcher-1-host-quolbrix-0_TIME42", "空白 と \"引用\"", ""};
    for (size_t i = 0; i < std::size(sent); ++i) {
        EXPECT_EQ(layer::qt::ClaimSingleInstance("org.quolbrix.Test.Raise", nullptr, sent[i]), InstanceRole::Raised);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ids.size() == i + 1; }, 5000)) << i;
        if (ids.size() == i + 1) {
            EXPECT_EQ(ids[i], heard[i]);
        }
    }
    EXPECT_TRUE(onGui);
    // Another name is another program.
    EXPECT_EQ(layer::qt::ClaimSingleInstance("org.quolbrix.Test.Other", [](const std::string&) {}),
              InstanceRole::First);
}

// The name's owner answers what it is asked and nothing else.
TEST_F(SingleInstanceTest, TheOwnerIntrospectsAndRefusesUnknownCalls) {
    ASSERT_EQ(layer::qt::ClaimSingleInstance("org.quolbrix.Test.Look", [](const std::string&) {}), InstanceRole::First);
    QProcess send;
    send.start("dbus-send", {"--session", "--print-reply", "--dest=org.quolbrix.Test.Look", "/org/quolbrix/Quolbrix",
                             "org.freedesktop.DBus.Introspectable.Introspect"});
    if (!send.waitForStarted()) GTEST_SKIP() << "no dbus-send";
    // The GUI thread is free meanwhile: the owner answers on its own thread.
    ASSERT_TRUE(send.waitForFinished(10000));
    const QString xml = QString::fromUtf8(send.readAllStandardOutput());
    EXPECT_TRUE(xml.contains("org.quolbrix.Test.Look")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("Raise")) << xml.toStdString();
    QProcess wrong;
    wrong.start("dbus-send", {"--session", "--print-reply", "--dest=org.quolbrix.Test.Look", "/org/quolbrix/Quolbrix",
                              "org.quolbrix.Test.Look.Quit"});
    ASSERT_TRUE(wrong.waitForFinished(10000));
    EXPECT_NE(wrong.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(wrong.readAllStandardError()).contains("UnknownMethod"));
}

// Without a session bus every start runs alone. In a process of its own:
// libdbus reads the bus address once.
TEST(SingleInstanceNoBus, EveryStartRunsUnguarded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    const std::string missing = "unix:path=" + dir.filePath("none").toStdString();
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", missing.c_str(), 1);
            const bool first = layer::qt::ClaimSingleInstance("org.quolbrix.Test.Alone") == InstanceRole::Unguarded;
            const bool again = layer::qt::ClaimSingleInstance("org.quolbrix.Test.Alone") == InstanceRole::Unguarded;
            std::_Exit(first && again ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "no session bus");
}

// With no address libdbus finds the bus through the runtime folder or by
// running dbus-launch; where none of them is there, the claim does not try.
TEST(SingleInstanceNoBus, TheBusIsLookedForOnlyWhereItCanBeFound) {
    QTemporaryDir runtime, bin, empty;
    ASSERT_TRUE(runtime.isValid() && bin.isValid() && empty.isValid());
    const std::string launcher = bin.filePath("dbus-launch").toStdString();
    const std::string plain = empty.filePath("dbus-launch").toStdString();
    {
        std::FILE* f = std::fopen(launcher.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        ASSERT_EQ(chmod(launcher.c_str(), 0755), 0);
        f = std::fopen(plain.c_str(), "w");  // not executable
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    const bool installed = access("/usr/bin/dbus-launch", X_OK) == 0;
    struct Case {
        const char* address;  // nullptr: unset
        bool busSocket;
        std::string path;
        bool want;
    } cases[] = {
        {"unix:path=/nowhere", false, empty.path().toStdString(), true},
        {nullptr, true, empty.path().toStdString(), true},
        {nullptr, false, "/nonexistent:" + bin.path().toStdString(), true},
        {nullptr, false, empty.path().toStdString(), installed},
        {"", false, empty.path().toStdString(), installed},
    };
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const char* savedAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string keptAddress = savedAddress ? savedAddress : "";
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string keptRuntime = savedRuntime ? savedRuntime : "";
    const std::string socket = runtime.filePath("bus").toStdString();
    for (const Case& c : cases) {
        if (c.address)
            setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("XDG_RUNTIME_DIR", runtime.path().toStdString().c_str(), 1);
        if (c.busSocket) {
            std::FILE* f = std::fopen(socket.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
        } else {
            std::remove(socket.c_str());
        }
        setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(layer::qt::SessionBusMayBeFound(), c.want)
            << (c.address ? c.address : "(unset)") << " socket " << c.busSocket << " PATH " << c.path;
    }
    setenv("PATH", savedPath.c_str(), 1);
    if (savedAddress)
        setenv("DBUS_SESSION_BUS_ADDRESS", keptAddress.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (savedRuntime)
        setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// Sets a variable (unsets it for nullptr) for as long as it lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// Where no bus can be found, the address names the runtime folder's socket,
// escaped: a bus started there later is reached through it, whatever the
// folder's path holds. An address already set, a socket already there or no
// runtime folder leaves the environment as it was.
TEST(SingleInstanceNoBus, WithoutABusTheAddressNamesTheRuntimeFoldersSocket) {
    if (access("/usr/bin/dbus-launch", X_OK) == 0) GTEST_SKIP() << "dbus-launch is installed: a bus may be found";
    const QString daemonPath = QStandardPaths::findExecutable("dbus-daemon");
    if (daemonPath.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    QTemporaryDir base, empty;
    ASSERT_TRUE(base.isValid() && empty.isValid());
    const std::string runtime = base.filePath("run time,%=;\xc3\xa9").toStdString();
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    const std::string socket = runtime + "/bus";
    const std::string emptyPath = empty.path().toStdString();
    ScopedEnv path("PATH", emptyPath.c_str());
    {
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere");
        ScopedEnv dir("XDG_RUNTIME_DIR", runtime.c_str());
        layer::qt::NoBusLauncherFork();
        EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/nowhere");
    }
    {
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", nullptr);
        ScopedEnv dir("XDG_RUNTIME_DIR", nullptr);
        layer::qt::NoBusLauncherFork();
        EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    }
    {
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", nullptr);
        ScopedEnv dir("XDG_RUNTIME_DIR", runtime.c_str());
        std::FILE* f = std::fopen(socket.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        layer::qt::NoBusLauncherFork();
        EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
        std::remove(socket.c_str());
    }
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnv dir("XDG_RUNTIME_DIR", runtime.c_str());
    layer::qt::NoBusLauncherFork();
    const char* set = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(set, nullptr);
    const std::string named = set;
    EXPECT_EQ(named.rfind("unix:path=", 0), 0u) << named;
    QProcess daemon;
    daemon.start(daemonPath, {"--session", "--nofork", "--nopidfile", QString::fromStdString("--address=" + named)});
    ASSERT_TRUE(daemon.waitForStarted());
    // The socket is where the folder's path, unescaped, says.
    const bool up = QTest::qWaitFor([&] { return access(socket.c_str(), F_OK) == 0; }, 10000);
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = up ? dbus_connection_open_private(named.c_str(), &error) : nullptr;
    const bool registered = connection && dbus_bus_register(connection, &error);
    if (dbus_error_is_set(&error)) ADD_FAILURE() << error.message;
    dbus_error_free(&error);
    if (connection) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
    daemon.kill();
    daemon.waitForFinished();
    EXPECT_TRUE(up) << "no socket at " << socket;
    EXPECT_TRUE(registered);
}

// A bus that hangs: a socket that takes the connection and never answers,
// and a real daemon stopped with SIGSTOP. The claim gives up (within its
// bound: the child's alarm ends one that hangs), the program runs alone,
// says so, and the rest of the process is pointed away from that bus. A
// daemon that refuses the name is no owner to ask either: the program runs
// alone rather than end. Each in a process of its own (libdbus reads the
// address once, and the claim sets it).
struct HungCase {
    const char* label;
    enum Kind { Silent, Stopped, Refused } kind;
    InstanceRole role;
    const char* said;  // on standard error
};

void PrintTo(const HungCase& c, std::ostream* os) { *os << c.label; }

class SingleInstanceHung : public ::testing::TestWithParam<HungCase> {};

TEST_P(SingleInstanceHung, TheClaimGivesUpAndTheProgramRunsAlone) {
    const HungCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string socket = dir.filePath("bus").toStdString();
    const std::string address = "unix:path=" + socket;
    QProcess daemon;
    int listener = -1;
    if (c.kind == HungCase::Silent) {
        // Takes connections (the kernel's backlog) and never answers.
        listener = layer::testing::ListenSilently(socket);
        ASSERT_GE(listener, 0);
    } else {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "no dbus-daemon";
        QStringList args{"--nofork", "--nopidfile", QString::fromStdString("--address=" + address)};
        if (c.kind == HungCase::Refused) {
            const QString config = dir.filePath("refuse.conf");
            QFile f(config);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><include>/usr/share/dbus-1/session.conf</include><policy context=\"mandatory\">"
                "<deny own=\"org.quolbrix.Test.Refused\"/></policy></busconfig>\n");
            f.close();
            args << "--config-file=" + config;
        } else {
            args << "--session";
        }
        daemon.start("dbus-daemon", args);
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(QString::fromStdString(socket)); }, 10000));
        if (c.kind == HungCase::Stopped) ::kill(static_cast<pid_t>(daemon.processId()), SIGSTOP);
    }
    const char* name = c.kind == HungCase::Refused ? "org.quolbrix.Test.Refused" : "org.quolbrix.Test.Hung";
    // In a child of its own, which only claims: an alarm ends one that hangs.
    const layer::testing::ChildRun run = layer::testing::RunInChild(dir.filePath("stderr").toStdString(), [&] {
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        const InstanceRole role = layer::qt::ClaimSingleInstance(name);
        const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        const bool pointedAway = now && std::string(now) != address;
        const bool wantAway = c.kind != HungCase::Refused;
        return role != c.role ? 1 : pointedAway != wantAway ? 2 : 0;
    });
    const std::string& text = run.said;
    EXPECT_TRUE(run.exited) << "the claim hung (ended by signal " << run.status << ")";
    if (run.exited) {
        EXPECT_EQ(run.status, 0) << "1: another role, 2: the address was (not) changed";
    }
    EXPECT_NE(text.find(c.said), std::string::npos) << text;
    if (c.kind == HungCase::Stopped) ::kill(static_cast<pid_t>(daemon.processId()), SIGCONT);
    if (daemon.state() != QProcess::NotRunning) {
        daemon.kill();
        daemon.waitForFinished();
    }
    if (listener >= 0) ::close(listener);
}

INSTANTIATE_TEST_SUITE_P(
    Buses, SingleInstanceHung,
    ::testing::Values(HungCase{"SilentSocket", HungCase::Silent, InstanceRole::Unguarded, "did not answer in"},
                      HungCase{"StoppedDaemon", HungCase::Stopped, InstanceRole::Unguarded, "did not answer in"},
                      HungCase{"NameRefused", HungCase::Refused, InstanceRole::Unguarded,
                               "refused the program's name"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
