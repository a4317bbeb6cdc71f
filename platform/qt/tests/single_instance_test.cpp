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

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

}  // namespace
