// SPDX-License-Identifier: MIT
// The desktop's notifications through org.freedesktop.Notifications on the
// session bus.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/services.h"

class QDBusConnection;

namespace layer {

class DesktopNotificationService;

namespace detail {
// Hears the server's signals and replies on the GUI thread.
class NotificationListener : public QObject {
    Q_OBJECT
public:
    explicit NotificationListener(DesktopNotificationService& service) : service_(service) {}
public Q_SLOTS:
    void actionInvoked(uint id, const QString& key);
    void notificationClosed(uint id, uint reason);

private:
    DesktopNotificationService& service_;
};
}  // namespace detail

// Nothing here waits for the bus: the connection is made on a thread of its
// own with the first notice, calls go out asynchronously, and their answers
// come back on the GUI thread. Without a bus or a server the notices are
// dropped, which standard error says once.
class DesktopNotificationService : public NotificationService {
public:
    // Opens the bus; runs on a worker thread. The default is the session bus.
    using BusOpener = std::function<QDBusConnection()>;
    static BusOpener SessionBus();

    explicit DesktopNotificationService(BusOpener open = SessionBus());
    ~DesktopNotificationService() override;
    uint32_t show(const Notice& notice) override;
    void close(uint32_t id) override;

    // What became of the bus and the server, for tests.
    enum class State { Unused, Connecting, Ready, NoBus };
    State state() const { return state_; }
    bool saidMissing() const { return saidMissing_; }
    // The notices the server has not yet taken or not yet closed.
    size_t live() const { return notices_.size(); }

private:
    friend class detail::NotificationListener;
    struct Entry {
        Notice notice;
        uint32_t serverId = 0;  // 0 until the server answered
        bool sent = false;
        bool closeWanted = false;
    };
    struct Link;

    void connect();
    void connected(bool ok, const QString& why);
    void send(uint32_t id);
    void sendClose(uint32_t serverId);
    void answered(uint32_t id, uint32_t serverId, const QString& error, const QString& message);
    void actionInvoked(uint32_t serverId, const QString& key);
    void closedByServer(uint32_t serverId);
    void noteMissing(const QString& why);

    BusOpener open_;
    std::unique_ptr<detail::NotificationListener> listener_;
    std::shared_ptr<Link> link_;
    State state_ = State::Unused;
    bool saidMissing_ = false;
    uint32_t nextId_ = 1;
    std::unordered_map<uint32_t, Entry> notices_;  // by our id
    std::unordered_map<uint32_t, uint32_t> byServerId_;
};

}  // namespace layer
