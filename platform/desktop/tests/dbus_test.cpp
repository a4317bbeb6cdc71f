// SPDX-License-Identifier: MIT
// The D-Bus parts against stand-ins for UPower and logind on a private bus
// that this test starts itself (named as the system bus for this process
// only). The real system bus is never touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QDir>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/desktop/desktop_services.h"
#include "platform/desktop/power_status.h"
#include "platform/desktop/poweroff_service.h"
#include "platform/desktop/session_service.h"
#include "platform/desktop/tests/test_app.h"
#include "testing/layer.h"
#include "testing/private_bus.h"

// Qt keeps a small helper of registerVirtualObject past the connection's
// end; it is Qt's, not the services'.
extern "C" const char* __lsan_default_suppressions() { return "leak:QDBusConnection::registerObject\n"; }

namespace {

const char kFakeConnection[] = "fake-services";

// Answers the calls the services make; lives on a thread of its own so that
// the services' blocking calls from the test's thread get their replies.
class FakeDesktop : public QDBusVirtualObject {
public:
    struct State {
        QMutex mutex;
        QVariantMap manager{{"OnBattery", true}};
        QVariantMap display{{"IsPresent", true}, {"State", 2u}, {"TimeToEmpty", qlonglong(5000)}, {"Percentage", 40.0}};
        std::vector<QStringList> inhibits;  // arguments of each Inhibit
        std::vector<int> lockReadEnds;
        std::vector<std::pair<QString, bool>> powerOffs;  // method, interactive authorisation allowed
        bool refusePowerOff = false;
    };
    explicit FakeDesktop(State& s) : s_(s) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
        QMutexLocker lock(&s_.mutex);
        if (m.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
            m.member() == QLatin1String("GetAll")) {
            if (m.path() == QLatin1String("/org/freedesktop/UPower"))
                return c.send(m.createReply(QVariant::fromValue(s_.manager)));
            if (m.path() == QLatin1String("/org/freedesktop/UPower/devices/DisplayDevice"))
                return c.send(m.createReply(QVariant::fromValue(s_.display)));
        }
        if (m.interface() == QLatin1String("org.freedesktop.login1.Manager")) {
            if (m.member() == QLatin1String("Inhibit")) {
                QStringList args;
                for (const QVariant& v : m.arguments()) args << v.toString();
                s_.inhibits.push_back(args);
                int p[2];
                if (::pipe(p) != 0) return false;
                ::fcntl(p[0], F_SETFL, O_NONBLOCK);
                s_.lockReadEnds.push_back(p[0]);
                QDBusUnixFileDescriptor fd(p[1]);  // takes a copy
                ::close(p[1]);
                return c.send(m.createReply(QVariant::fromValue(fd)));
            }
            if (m.member() == QLatin1String("PowerOff") || m.member() == QLatin1String("Reboot")) {
                s_.powerOffs.emplace_back(m.member(), m.isInteractiveAuthorizationAllowed() &&
                                                          !m.arguments().isEmpty() && m.arguments()[0].toBool());
                if (s_.refusePowerOff)
                    return c.send(m.createErrorReply("org.freedesktop.DBus.Error.AccessDenied", "not allowed"));
                return c.send(m.createReply());
            }
        }
        return false;
    }

private:
    State& s_;
};

class DBusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        layer::testing::EnsureApp();
        bus_ = new layer::testing::PrivateBus();
        if (!bus_->start()) return;
        QByteArray address = bus_->address().toLocal8Bit();
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.constData(), 1);
        ready_ = bus_->serve(kFakeConnection, "/org/freedesktop", new FakeDesktop(state_),
                             {"org.freedesktop.UPower", "org.freedesktop.login1"}, QDBusConnection::SubPath);
    }
    static void TearDownTestSuite() {
        delete bus_;
        for (int fd : state_.lockReadEnds) ::close(fd);
    }
    void SetUp() override {
        if (!ready_) GTEST_SKIP() << "no private D-Bus daemon could be started";
        unsetenv("QUOLBRIX_POWER_SUPPLY_DIR");
        unsetenv("QUOLBRIX_POWEROFF_DRYRUN");
    }

    static void emitSignal(const char* path, const char* iface, const char* name, const QVariantList& args) {
        QDBusMessage sig = QDBusMessage::createSignal(path, iface, name);
        sig.setArguments(args);
        QDBusConnection(kFakeConnection).send(sig);
    }
    static void changeProperties(const char* path, const char* iface, const QVariantMap& changed) {
        emitSignal(path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                   {QString::fromLatin1(iface), QVariant::fromValue(changed), QStringList()});
    }
    static SYSTEM_POWER_STATUS status(layer::PowerService& svc) {
        SYSTEM_POWER_STATUS st{};
        svc.getStatus(st);
        return st;
    }

    static inline FakeDesktop::State state_;
    static inline layer::testing::PrivateBus* bus_ = nullptr;
    static inline bool ready_ = false;
};

TEST_F(DBusTest, UPowerIsReadAndFollowed) {
    layer::DesktopPowerService svc;
    ASSERT_TRUE(svc.usingUPower());
    SYSTEM_POWER_STATUS st = status(svc);
    EXPECT_EQ(st.ACLineStatus, 0);
    EXPECT_EQ(st.BatteryLifeTime, 5000u);
    EXPECT_EQ(st.BatteryLifePercent, 40);

    changeProperties("/org/freedesktop/UPower/devices/DisplayDevice", "org.freedesktop.UPower.Device",
                     {{"TimeToEmpty", qlonglong(1200)}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return status(svc).BatteryLifeTime == 1200u; }));

    changeProperties("/org/freedesktop/UPower", "org.freedesktop.UPower", {{"OnBattery", false}});
    changeProperties("/org/freedesktop/UPower/devices/DisplayDevice", "org.freedesktop.UPower.Device",
                     {{"State", 1u}, {"TimeToEmpty", qlonglong(0)}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return status(svc).ACLineStatus == 1; }));
    EXPECT_EQ(status(svc).BatteryLifeTime, 0xFFFFFFFFu);
}

// A UPower that leaves OnBattery out or sends it with another type than a
// boolean: the line is unknown, never off line, until a boolean comes.
TEST_F(DBusTest, UPowerWithoutAProperOnBatteryLeavesTheLineUnknown) {
    for (const QVariantMap& manager :
         {QVariantMap{}, QVariantMap{{"OnBattery", QString("false")}}, QVariantMap{{"OnBattery", 0u}}}) {
        {
            QMutexLocker lock(&state_.mutex);
            state_.manager = manager;
        }
        layer::DesktopPowerService svc;
        ASSERT_TRUE(svc.usingUPower());
        EXPECT_EQ(status(svc).ACLineStatus, 255) << manager.keys().join(",").toStdString();
        EXPECT_EQ(status(svc).BatteryLifeTime, 0xFFFFFFFFu);

        // The service's subscription reaches the bus a moment after it is
        // made, so each change is sent again until it is seen.
        auto send = [](const QVariant& onBattery) {
            changeProperties("/org/freedesktop/UPower", "org.freedesktop.UPower", {{"OnBattery", onBattery}});
        };
        send(qint32(1));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            send(true);
            return status(svc).ACLineStatus == 0;
        }));
        EXPECT_EQ(status(svc).BatteryLifeTime, 5000u);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            send(QString("true"));
            return status(svc).ACLineStatus == 255;
        }));
    }
    QMutexLocker lock(&state_.mutex);
    state_.manager = QVariantMap{{"OnBattery", true}};
}

TEST_F(DBusTest, ShutdownLockAndAnnouncement) {
    size_t before;
    {
        QMutexLocker lock(&state_.mutex);
        before = state_.inhibits.size();
    }
    std::vector<LPARAM> delivered;
    layer::DesktopSessionService::Hooks hooks;
    hooks.takeLock = layer::TakeLogindShutdownLock;
    hooks.deliver = [&](LPARAM reason) {
        delivered.push_back(reason);
        return TRUE;
    };
    layer::DesktopSessionService svc(hooks);
    svc.start(true, false);
    ASSERT_TRUE(svc.holdsLock());
    int readEnd;
    {
        QMutexLocker lock(&state_.mutex);
        ASSERT_EQ(state_.inhibits.size(), before + 1);
        const QStringList& args = state_.inhibits.back();
        ASSERT_EQ(args.size(), 4);
        EXPECT_EQ(args[0], "shutdown");
        EXPECT_EQ(args[1], "Quolbrix for Windows");
        EXPECT_FALSE(args[2].isEmpty());
        EXPECT_EQ(args[3], "delay");
        readEnd = state_.lockReadEnds.back();
    }
    char c;
    EXPECT_EQ(::read(readEnd, &c, 1), -1) << "lock not held";

    emitSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForShutdown", {true});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.empty(); }));
    EXPECT_EQ(delivered, (std::vector<LPARAM>{0}));
    EXPECT_EQ(::read(readEnd, &c, 1), 0) << "lock not released";

    emitSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForShutdown", {false});
    EXPECT_TRUE(QTest::qWaitFor([&] { return svc.holdsLock(); }));
}

// The installed services leave the system bus alone until the event loop
// runs (the first window is on the screen by then), and then take logind's
// lock and follow UPower; meanwhile the sysfs source answers.
TEST_F(DBusTest, TheInstalledServicesAskTheBusOnceTheLoopRuns) {
    size_t before;
    {
        QMutexLocker lock(&state_.mutex);
        before = state_.inhibits.size();
    }
    layer::InstallDesktopServices();
    auto* power = dynamic_cast<layer::DesktopPowerService*>(&layer::Power());
    ASSERT_NE(power, nullptr);
    EXPECT_FALSE(power->usingUPower());
    {
        QMutexLocker lock(&state_.mutex);
        EXPECT_EQ(state_.inhibits.size(), before) << "logind was asked before the loop ran";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QMutexLocker lock(&state_.mutex);
        return state_.inhibits.size() == before + 1;
    }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return power->usingUPower(); }));
    EXPECT_EQ(status(*power).BatteryLifeTime, 5000u);
    layer::SetPowerService(nullptr);
    layer::SetSoundService(nullptr);
    layer::SetPowerOffService(nullptr);
    layer::SetSessionService(nullptr);
}

TEST_F(DBusTest, PowerOffAsksLogindInteractively) {
    {
        QMutexLocker lock(&state_.mutex);
        state_.powerOffs.clear();
        state_.refusePowerOff = false;
    }
    layer::LogindPowerOffService svc;
    EXPECT_TRUE(svc.requestPowerOff(EWX_SHUTDOWN));
    {
        QMutexLocker lock(&state_.mutex);
        ASSERT_EQ(state_.powerOffs.size(), 1u);
        EXPECT_EQ(state_.powerOffs[0].first, "PowerOff");
        EXPECT_TRUE(state_.powerOffs[0].second) << "interactive authorisation not allowed";
        state_.refusePowerOff = true;
    }
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(svc.requestPowerOff(EWX_SHUTDOWN));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("AccessDenied"), std::string::npos) << err;
}

TEST_F(DBusTest, PowerOffWaitsForTheAnswerInTheLayersLoop) {
    // With windows on the screen the answer is awaited in the layer's loop
    // (which keeps them drawn), not in a call that blocks the thread.
    {
        QMutexLocker lock(&state_.mutex);
        state_.powerOffs.clear();
        state_.refusePowerOff = false;
    }
    layer::testing::RecordingBackend backend;
    backend.onWait = [](int) { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); };
    layer::SetBackend(&backend);
    layer::LogindPowerOffService svc;
    const BOOL accepted = svc.requestPowerOff(EWX_SHUTDOWN);
    layer::SetBackend(nullptr);
    EXPECT_TRUE(accepted);
    EXPECT_GT(backend.waits, 0);
    QMutexLocker lock(&state_.mutex);
    EXPECT_EQ(state_.powerOffs.size(), 1u);
}

}  // namespace
