// SPDX-License-Identifier: MIT
#include "platform/desktop/notification_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/desktop/diagnostics.h"

namespace layer {

namespace {
// Shows the program's notices through the session bus's notification server without holding up the
// GUI thread. show() files a notice under an id of ours; the first one starts a worker thread that
// opens the bus, and connected() then sends whatever has gathered. answered() pairs our id with
// the server's, and byServerId_ leads the server's signals back to our entry. The worker shares
// only the Link, under its mutex; maps and state stay with the listener's thread. A failed bus
// connection is final, while a refused notice does not keep later ones from being tried.
const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
const char kInterface[] = "org.freedesktop.Notifications";

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The urgency hint's byte.
uchar UrgencyByte(Notice::Urgency u) {
    switch (u) {
        case Notice::Urgency::Low: return 0;
        case Notice::Urgency::Critical: return 2;
        default: return 1;
    }
}
}  // namespace

// What the connecting thread shares with the service: the listener to hand
// the outcome to, cleared when the service goes first.
struct DesktopNotificationService::Link {
    std::mutex mutex;
    QPointer<QObject> listener;
    // QDBusConnection has no default constructor; this one only holds the place until the worker
    // stores the opened bus.
    QDBusConnection bus{QString()};
};

void detail::NotificationListener::actionInvoked(uint id, const QString& key) { service_.actionInvoked(id, key); }
void detail::NotificationListener::notificationClosed(uint id, uint) { service_.closedByServer(id); }

DesktopNotificationService::BusOpener DesktopNotificationService::SessionBus() {
    // Only the lambda is made here; sessionBus() itself runs when the worker calls it.
    return [] { return QDBusConnection::sessionBus(); };
}

DesktopNotificationService::DesktopNotificationService(BusOpener open)
    : open_(std::move(open)), listener_(std::make_unique<detail::NotificationListener>(*this)) {}

DesktopNotificationService::~DesktopNotificationService() {
    // Buttons of a program that has ended would answer nobody.
    if (state_ == State::Ready)
        for (const auto& [id, e] : notices_)
            if (e.serverId && !e.notice.actions.empty()) sendClose(e.serverId);
    if (link_) {
        // The listener still lives at this point. A worker that comes later finds null and
        // returns; one that came first has queued its call, which Qt discards along with the
        // listener.
        std::lock_guard<std::mutex> lock(link_->mutex);
        link_->listener = nullptr;
    }
}

uint32_t DesktopNotificationService::show(const Notice& notice) {
    if (state_ == State::NoBus) return 0;
    const uint32_t id = nextId_++;
    // 0 is what show() returns for a notice it cannot take, so the counter goes from 0xFFFFFFFF to
    // 1. While the bus is still connecting, the notice just waits in the map.
    if (nextId_ == 0) nextId_ = 1;
    notices_[id].notice = notice;
    if (state_ == State::Unused)
        connect();
    else if (state_ == State::Ready)
        send(id);
    return id;
}

void DesktopNotificationService::close(uint32_t id) {
    auto it = notices_.find(id);
    if (it == notices_.end()) return;
    Entry& e = it->second;
    if (e.serverId) {
        sendClose(e.serverId);
        // e refers into notices_, so its server id has to be used before the entry is erased. The
        // server's closing signal then finds nothing to do.
        byServerId_.erase(e.serverId);
        notices_.erase(it);
    } else if (e.sent) {
        e.closeWanted = true;  // closed once the server has said its id
    } else {
        notices_.erase(it);  // never went out
    }
}

void DesktopNotificationService::connect() {
    state_ = State::Connecting;
    link_ = std::make_shared<Link>();
    link_->listener = listener_.get();
    // Connecting waits for the bus daemon's answer: never on the GUI thread.
    std::thread([link = link_, open = open_, self = this] {
        // Opened before the mutex is taken: the destructor locks it too and would otherwise wait
        // for the bus.
        QDBusConnection bus = open();
        const bool ok = bus.isConnected();
        const QString why = ok ? QString() : bus.lastError().message();
        std::lock_guard<std::mutex> lock(link->mutex);
        link->bus = bus;
        if (!link->listener) return;
        // Runs only while the listener lives, and the service outlives it.
        QMetaObject::invokeMethod(
            link->listener.data(), [self, ok, why] { self->connected(ok, why); }, Qt::QueuedConnection);
    }).detach();
}

void DesktopNotificationService::connected(bool ok, const QString& why) {
    if (!ok) {
        state_ = State::NoBus;
        // The ids already given out for these notices now match nothing, so close() on them does
        // nothing.
        notices_.clear();
        noteMissing(why.isEmpty() ? QStringLiteral("no session bus") : why);
        return;
    }
    QDBusConnection bus = [&] {
        std::lock_guard<std::mutex> lock(link_->mutex);
        return link_->bus;
    }();
    // Any sender: naming the service would make Qt ask the bus for its owner
    // and wait for the answer. The ids tell our notices from others.
    bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), listener_.get(),
                SLOT(actionInvoked(uint, QString)));
    bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), listener_.get(),
                SLOT(notificationClosed(uint, uint)));
    state_ = State::Ready;
    std::vector<uint32_t> waiting;
    for (const auto& [id, e] : notices_)
        if (!e.sent) waiting.push_back(id);
    // Ids rise with each show(), so sorting sends the notices in the order they were given, which
    // the unordered map does not keep.
    std::sort(waiting.begin(), waiting.end());
    for (uint32_t id : waiting) send(id);
}

void DesktopNotificationService::send(uint32_t id) {
    // The id has to be in the map already, as [] would add an empty notice for an unknown one.
    Entry& e = notices_[id];
    // Set before the answer comes, so that close() knows it must wait for the server's id instead
    // of just dropping the entry.
    e.sent = true;
    const Notice& n = e.notice;
    QStringList actions;
    // Keys and labels alternate, with the index as key: two actions A and B go out as "0", A, "1",
    // B. actionInvoked() turns the key back into the index.
    for (size_t i = 0; i < n.actions.size(); ++i) actions << QString::number(i) << Utf8(n.actions[i]);
    QVariantMap hints;
    // The value has to travel as a D-Bus byte, which a QVariant holding a uchar gives; an int
    // would go out as another type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(UrgencyByte(n.urgency)));
    const QString entry = QGuiApplication::desktopFileName();
    if (!entry.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), entry);
    // A notice with actions stays after one was chosen: 表示 leaves the
    // warning up, and the program takes it away itself.
    if (!n.actions.empty()) hints.insert(QStringLiteral("resident"), true);
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The server shows the name: the desktop entry's id says it in its last part.
    QString name = QGuiApplication::applicationDisplayName();
    if (name == entry) name = entry.section(QLatin1Char('.'), -1);
    // The 0 after the name replaces no earlier notice. The last value is the expiry: 0 keeps a
    // critical notice up until it is closed, -1 leaves the time to the server.
    m << name << 0u << (entry.isEmpty() ? QCoreApplication::applicationName() : entry) << Utf8(n.summary)
      << Utf8(n.body) << actions << hints << (n.urgency == Notice::Urgency::Critical ? 0 : -1);
    QDBusConnection bus = link_->bus;
    // The watcher is the listener's child, so it goes with the service and its handler cannot run
    // on a destroyed this.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m), listener_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, listener_.get(), [this, id, watcher] {
        QDBusPendingReply<uint> reply = *watcher;
        // Deleted later because this code runs inside the watcher's own signal.
        watcher->deleteLater();
        if (reply.isError())
            answered(id, 0, reply.error().name(), reply.error().message());
        else
            answered(id, reply.value(), QString(), QString());
    });
}

void DesktopNotificationService::sendClose(uint32_t serverId) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    m << serverId;
    // The answer says nothing we act on (a notice already gone is an error).
    link_->bus.send(m);
}

void DesktopNotificationService::answered(uint32_t id, uint32_t serverId, const QString& error,
                                          const QString& message) {
    auto it = notices_.find(id);
    // A valid server id is not 0, and serverId 0 marks an entry without an answer, so a 0 counts
    // as a failure.
    if (!error.isEmpty() || serverId == 0) {
        if (it != notices_.end()) notices_.erase(it);
        noteMissing(error.isEmpty() ? QStringLiteral("the server gave no id") : error + QStringLiteral(": ") + message);
        return;
    }
    if (it == notices_.end()) return;
    // close() came while Notify was under way; only now is there an id to close it by.
    if (it->second.closeWanted) {
        sendClose(serverId);
        notices_.erase(it);
        return;
    }
    it->second.serverId = serverId;
    byServerId_[serverId] = id;
}

void DesktopNotificationService::actionInvoked(uint32_t serverId, const QString& key) {
    auto s = byServerId_.find(serverId);
    // Signals about other programs' notices arrive here too and end at this lookup.
    if (s == byServerId_.end()) return;
    const uint32_t id = s->second;
    auto it = notices_.find(id);
    if (it == notices_.end()) return;
    const Entry& e = it->second;
    bool ok = false;
    // With two actions only "0" and "1" pass; "2", "-1" and a key such as "default" are refused.
    const uint index = key.toUInt(&ok);
    if (!ok || index >= e.notice.actions.size()) {
        qCDebug(lcServices, "notifications: action \"%s\" of notice %u is none of ours", qUtf8Printable(key), id);
        return;
    }
    qCInfo(lcServices, "notifications: \"%s\" chosen on notice %u", e.notice.actions[index].c_str(), id);
    // The window gets the action's index as wParam and our id as lParam. The entry stays, so
    // further choices on the same notice still arrive.
    if (e.notice.window) PostMessageA(e.notice.window, e.notice.message, index, static_cast<LPARAM>(id));
}

void DesktopNotificationService::closedByServer(uint32_t serverId) {
    auto s = byServerId_.find(serverId);
    if (s == byServerId_.end()) return;
    // Uses s before the next line invalidates it. A later close() with our id then finds nothing.
    notices_.erase(s->second);
    byServerId_.erase(s);
}

void DesktopNotificationService::noteMissing(const QString& why) {
    if (saidMissing_) {
        qCDebug(lcServices, "notifications: a notice was not shown: %s", qUtf8Printable(why));
        return;
    }
    saidMissing_ = true;
    std::fprintf(stderr, "quolbrix: no desktop notifications: %s\n", qUtf8Printable(why));
    std::fflush(stderr);
    qCInfo(lcServices,
           "notifications: no server answered (%s): the program's notices are not shown, nothing else "
           "changes",
           qUtf8Printable(why));
}

}  // namespace layer
