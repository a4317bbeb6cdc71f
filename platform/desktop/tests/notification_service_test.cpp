// SPDX-License-Identifier: MIT
// The notification service against a notification server of the test's own
// on a private bus that the test starts itself; the session bus of the
// machine is never touched.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QMutex>
#include <QTest>
#include <memory>
#include <vector>

#include "platform/desktop/notification_service.h"
#include "platform/desktop/tests/test_app.h"
#include "testing/layer.h"
#include "testing/private_bus.h"
#include "testing/qt_messages.h"
#include "testing/recording_proc.h"

namespace {

// Drives DesktopNotificationService through D-Bus round trips and checks both ends. A test calls
// show() or close(), the fake server records the call and answers, and the test compares the
// record. In the other direction Emit() sends a server signal and Posted() collects the window
// messages it led to. The bus, the server and its record are shared by the suite, while the
// service and the owner window are new for each test. Replies and signals arrive through the event
// loop, so the tests wait for what must come before they check it.
const char kServerConnection[] = "notification-server";
constexpr UINT kMsg = WM_USER + 7;

// Records the calls as a notification server gets them and answers with
// ids from 41 on.
class FakeServer : public QDBusVirtualObject {
public:
    // Kept by the fixture and not by the server, so tests can read and reset it without a pointer
    // to the server object. The handler and the readers both take the mutex.
    struct State {
        QMutex mutex;
        std::vector<QVariantList> notifies;  // the arguments of each Notify
        std::vector<uint> closes;
        uint next = 41;
    };
    explicit FakeServer(State& s) : s_(s) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
        QMutexLocker lock(&s_.mutex);
        if (m.interface() != QLatin1String("org.freedesktop.Notifications")) return false;
        if (m.member() == QLatin1String("Notify")) {
            // Recorded before the reply is sent, so a test that sees the call in the record cannot
            // yet assume that the service knows its id. That is why several tests wait a little
            // longer after Notifies() reaches its count.
            s_.notifies.push_back(m.arguments());
            // The counter is a uint so that the reply carries a D-Bus unsigned 32-bit number.
            // After a reset the first Notify gets 41 and the second 42.
            return c.send(m.createReply(QVariant::fromValue(s_.next++)));
        }
        if (m.member() == QLatin1String("CloseNotification")) {
            // A call without arguments would be recorded as 0, since value(0) then gives an empty
            // QVariant.
            s_.closes.push_back(m.arguments().value(0).toUInt());
            return c.send(m.createReply());
        }
        return false;
    }

private:
    State& s_;
};

class NotificationServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        layer::testing::EnsureApp();
        bus_ = new layer::testing::PrivateBus();
        // When the daemon does not start or serve() fails, ready_ stays false and SetUp skips each
        // test instead of failing it.
        if (!bus_->start()) return;
        address_ = bus_->address();
        ready_ = bus_->serve(kServerConnection, "/org/freedesktop/Notifications", new FakeServer(state_),
                             {"org.freedesktop.Notifications"});
    }
    static void TearDownTestSuite() { delete bus_; }
    void SetUp() override {
        // The skip leaves SetUp at once, so owner_ stays null; the test body does not run, but
        // TearDown still does.
        if (!ready_) GTEST_SKIP() << "no private D-Bus daemon could be started";
        QMutexLocker lock(&state_.mutex);
        state_.notifies.clear();
        state_.closes.clear();
        // Starting over at 41 lets each test write the server's ids as plain numbers, whichever
        // tests ran before it.
        state_.next = 41;
        lock.unlock();
        WNDCLASSA wc{};
        wc.lpfnWndProc = layer::testing::RecordingProc;
        wc.lpszClassName = "NoticeOwner";
        RegisterClassA(&wc);
        owner_ = CreateWindowExA(0, "NoticeOwner", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                 nullptr, nullptr);
    }
    void TearDown() override {
        // What an ended service sent last reaches the server before the next
        // test clears the record.
        QTest::qWait(100);
        layer::testing::ResetLayer();
    }

    // A service on the private bus, each on a connection of its own.
    static std::unique_ptr<layer::DesktopNotificationService> Service() {
        // connectToBus hands back the existing connection when a name is already in use, so the
        // counter gives each service a fresh name and with it a connection of its own.
        static int n = 0;
        const QString name = QStringLiteral("notifications-%1").arg(++n);
        // Copied so that the lambda carries its own address and name and reads no fixture state
        // whenever the service calls it.
        const QString address = address_;
        return std::make_unique<layer::DesktopNotificationService>(
            [address, name] { return QDBusConnection::connectToBus(address, name); });
    }
    layer::Notice Warning() const {
        layer::Notice n;
        n.summary = "あと1分で電源を切ります";
        n.body = "残り59秒";
        n.actions = {"中止", "表示"};
        n.urgency = layer::Notice::Urgency::Critical;
        // An invoked action comes back as kMsg to this window, with the action's index in wParam
        // (0 for the first label, 1 for the second) and the id from show() in lParam.
        n.window = owner_;
        n.message = kMsg;
        return n;
    }
    static size_t Notifies() {
        QMutexLocker lock(&state_.mutex);
        return state_.notifies.size();
    }
    static std::vector<uint> Closes() {
        QMutexLocker lock(&state_.mutex);
        return state_.closes;
    }
    static void Emit(const char* name, const QVariantList& args) {
        QDBusMessage sig =
            QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", name);
        sig.setArguments(args);
        // Sent on the server's own connection, so the signal comes from the owner of the
        // notification name, as a real server's would.
        QDBusConnection(kServerConnection).send(sig);
    }
    // The kMsg messages posted to the owner so far, as (wParam, lParam).
    std::vector<std::pair<WPARAM, LPARAM>> Posted() {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        // PM_REMOVE empties the queue of kMsg, so a second call gives only what came since the
        // first. Callers that poll have to add the results up.
        MSG m;
        while (PeekMessageA(&m, owner_, kMsg, kMsg, PM_REMOVE)) out.push_back({m.wParam, m.lParam});
        return out;
    }

    HWND owner_ = nullptr;
    static inline FakeServer::State state_;
    static inline QString address_;
    static inline layer::testing::PrivateBus* bus_ = nullptr;
    static inline bool ready_ = false;
};

TEST_F(NotificationServiceTest, NotifyCarriesTheNoticeAndReturnsAtOnce) {
    // As the program names itself (platform/qt/qt_layer.cpp).
    const QString oldName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName("org.quolbrix.Quolbrix");
    QGuiApplication::setDesktopFileName("org.quolbrix.Quolbrix");
    auto svc = Service();
    const uint32_t id = svc->show(Warning());
    EXPECT_NE(id, 0u);
    EXPECT_EQ(Notifies(), 0u) << "nothing waited for the bus";
    ASSERT_TRUE(QTest::qWaitFor([] { return Notifies() == 1; }));
    // Locked only after the wait, because Notifies() takes the same mutex. It is then held to the
    // end, as the reference into the vector would not survive another Notify that makes it grow.
    QMutexLocker lock(&state_.mutex);
    const QVariantList& a = state_.notifies[0];
    ASSERT_EQ(a.size(), 8);
    EXPECT_EQ(a[0].toString(), "Quolbrix");
    EXPECT_EQ(a[1].toUInt(), 0u) << "replaces nothing";
    EXPECT_EQ(a[2].toString(), "org.quolbrix.Quolbrix");
    EXPECT_EQ(a[3].toString(), QString::fromUtf8("あと1分で電源を切ります"));
    EXPECT_EQ(a[4].toString(), QString::fromUtf8("残り59秒"));
    // Actions travel as one flat list of key and label in turn; the key is the action's index as
    // text.
    EXPECT_EQ(a[5].toStringList(), (QStringList{"0", QString::fromUtf8("中止"), "1", QString::fromUtf8("表示")}));
    // A nested map arrives as a QDBusArgument, so it has to be taken apart with qdbus_cast.
    const QVariantMap hints = qdbus_cast<QVariantMap>(a[6]);
    EXPECT_EQ(hints.value("urgency").toUInt(), 2u);
    // toUInt() above would accept a number of another width too, so the type is checked
    // separately.
    EXPECT_EQ(hints.value("urgency").metaType(), QMetaType::fromType<uchar>())
        << "a byte, as the notification protocol says";
    EXPECT_TRUE(hints.value("resident").toBool());
    EXPECT_EQ(hints.value("desktop-entry").toString(), "org.quolbrix.Quolbrix");
    EXPECT_EQ(a[7].toInt(), 0) << "a warning never expires";
    QCoreApplication::setApplicationName(oldName);
}

TEST_F(NotificationServiceTest, ANormalNoticeExpiresAsTheServerLikes) {
    auto svc = Service();
    layer::Notice n;
    n.summary = "時間になりました";
    svc->show(n);
    ASSERT_TRUE(QTest::qWaitFor([] { return Notifies() == 1; }));
    QMutexLocker lock(&state_.mutex);
    const QVariantList& a = state_.notifies[0];
    EXPECT_TRUE(a[5].toStringList().isEmpty());
    const QVariantMap hints = qdbus_cast<QVariantMap>(a[6]);
    EXPECT_EQ(hints.value("urgency").toUInt(), 1u);
    EXPECT_FALSE(hints.contains("resident"));
    // With -1 the server picks the time, while the critical warning sends 0 to stay.
    EXPECT_EQ(a[7].toInt(), -1);
}

TEST_F(NotificationServiceTest, ActionsArePostedToTheWindow) {
    auto svc = Service();
    const uint32_t first = svc->show(Warning());
    const uint32_t second = svc->show(Warning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return svc->live() == 2 && Notifies() == 2; }));
    // The ids reach the service a moment after the server gave them.
    QTest::qWait(50);
    // The server's ids have to be turned back into the service's own: 42 belongs to the second
    // notice and 41 to the first. The signals go out in reverse order, so the expected list also
    // shows that messages keep the order of the signals.
    Emit("ActionInvoked", {42u, QString("1")});  // 表示 on the second
    Emit("ActionInvoked", {41u, QString("0")});  // 中止 on the first
    Emit("ActionInvoked", {41u, QString("default")});  // none of ours
    Emit("ActionInvoked", {99u, QString("0")});  // another program's
    std::vector<std::pair<WPARAM, LPARAM>> posted;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (auto p : Posted()) posted.push_back(p);
        return posted.size() >= 2;
    }));
    // Gives a message for the last two signals time to turn up; the exact comparison below would
    // then fail.
    QTest::qWait(100);
    for (auto p : Posted()) posted.push_back(p);
    EXPECT_EQ(posted, (std::vector<std::pair<WPARAM, LPARAM>>{{1, LPARAM(second)}, {0, LPARAM(first)}}));
}

TEST_F(NotificationServiceTest, CloseBeforeAndAfterTheServerAnswered) {
    auto svc = Service();
    const uint32_t early = svc->show(Warning());
    svc->close(early);  // before the bus is even connected: never sent
    const uint32_t late = svc->show(Warning());
    ASSERT_TRUE(QTest::qWaitFor([] { return Notifies() == 1; }));
    QTest::qWait(50);
    svc->close(late);
    ASSERT_TRUE(QTest::qWaitFor([] { return Closes().size() == 1; }));
    // The late notice got 41, the first id, which also shows that the early one did not reach the
    // server.
    EXPECT_EQ(Closes(), std::vector<uint>{41u});
    EXPECT_EQ(svc->live(), 0u);

    // Sent, not answered yet: closed once the id is known.
    const uint32_t racing = svc->show(Warning());
    svc->close(racing);
    ASSERT_TRUE(QTest::qWaitFor([] { return Closes().size() == 2; }));
    EXPECT_EQ(Closes(), (std::vector<uint>{41u, 42u}));
    EXPECT_EQ(svc->live(), 0u);
}

TEST_F(NotificationServiceTest, ClosedByTheServerIsForgotten) {
    auto svc = Service();
    svc->show(Warning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Notifies() == 1; }));
    // The service must have learned id 41 before the signal comes, or it could not match the
    // signal to its notice.
    QTest::qWait(50);
    Emit("NotificationClosed", {41u, 2u});  // dismissed by the user
    EXPECT_TRUE(QTest::qWaitFor([&] { return svc->live() == 0; }));
    Emit("ActionInvoked", {41u, QString("0")});
    QTest::qWait(100);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(NotificationServiceTest, TheWarningsLeftGoWithTheService) {
    auto svc = Service();
    svc->show(Warning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Notifies() == 1; }));
    QTest::qWait(50);
    // Destroying the service has to send CloseNotification for the notice still showing, here 41.
    svc.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return Closes() == std::vector<uint>{41u}; }));
}

TEST_F(NotificationServiceTest, NoServerIsSaidOnceAndChangesNothing) {
    // Only the name is given up. The bus stays connected, so each Notify comes back as a
    // ServiceUnknown error and the notices are dropped.
    QDBusConnection(kServerConnection).unregisterService("org.freedesktop.Notifications");
    layer::testing::CaughtMessages caught;
    auto svc = Service();
    for (int i = 0; i < 3; ++i) svc->show(Warning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return svc->saidMissing() && svc->live() == 0; }));
    QTest::qWait(100);
    EXPECT_EQ(caught.of("quolbrix.services", "no server answered").size(), 1u) << caught.text();
    EXPECT_NE(caught.of("quolbrix.services", "ServiceUnknown").size(), 0u) << caught.text();
    EXPECT_EQ(svc->state(), layer::DesktopNotificationService::State::Ready) << "the bus itself is there";
    // The bus is shared by the suite, so the name has to be taken again for the tests that follow.
    ASSERT_TRUE(QDBusConnection(kServerConnection).registerService("org.freedesktop.Notifications"));
}

TEST_F(NotificationServiceTest, NoBusIsSaidOnceAndShowsNothing) {
    layer::testing::CaughtMessages caught;
    layer::DesktopNotificationService svc(
        [] { return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "nowhere"); });
    // The connection has not been tried yet, so show() still hands out an id. Once the state is
    // NoBus it returns 0.
    EXPECT_NE(svc.show(Warning()), 0u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return svc.state() == layer::DesktopNotificationService::State::NoBus; }));
    EXPECT_TRUE(svc.saidMissing());
    EXPECT_EQ(svc.show(Warning()), 0u) << "nothing to show it on";
    svc.close(1);
    EXPECT_EQ(caught.of("quolbrix.services", "no server answered").size(), 1u) << caught.text();
}

}  // namespace
