// SPDX-License-Identifier: MIT
// A D-Bus daemon of a test's own, for the tests that link Qt (header only):
// it listens on a socket in a temporary folder, has no service folders (so
// nothing installed on the machine is started in place of a missing name),
// can serve a stand-in for a service, and ends with the object.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace layer::testing {

class PrivateBus {
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus() {
        if (!served_.isEmpty()) {
            QDBusConnection(served_).unregisterObject(path_, QDBusConnection::UnregisterTree);
            QDBusConnection::disconnectFromBus(served_);
        }
        if (thread_) {
            thread_->quit();
            thread_->wait();
        }
        object_.reset();
        if (daemon_) {
            daemon_->kill();
            daemon_->waitForFinished();
        }
    }

    // False when no daemon could be started (no dbus-daemon, say).
    bool start() {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) return false;
        dir_ = std::make_unique<QTemporaryDir>();
        const QString socket = dir_->filePath("bus");
        QFile config(dir_->filePath("bus.conf"));
        if (!dir_->isValid() || !config.open(QIODevice::WriteOnly)) return false;
        config.write("<busconfig><type>session</type><listen>unix:path=" + socket.toUtf8() +
                     "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                     "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        config.close();
        daemon_ = std::make_unique<QProcess>();
        daemon_->start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--nopidfile"});
        if (!daemon_->waitForStarted() || !QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000)) return false;
        address_ = "unix:path=" + socket;
        return true;
    }
    // The bus's address, "unix:path=...".
    const QString& address() const { return address_; }

    // Serves object (taken over) at path under the service names, on a
    // connection called name and from a thread of its own, so that the
    // blocking calls the test's thread makes get their answers.
    bool serve(const QString& name, const QString& path, QDBusVirtualObject* object, const QStringList& services,
               QDBusConnection::VirtualObjectRegisterOption option = QDBusConnection::SingleNode) {
        object_.reset(object);
        QDBusConnection c = QDBusConnection::connectToBus(address_, name);
        if (!c.isConnected()) return false;
        served_ = name;
        path_ = path;
        thread_ = std::make_unique<QThread>();
        thread_->start();
        object->moveToThread(thread_.get());
        if (!c.registerVirtualObject(path, object, option)) return false;
        for (const QString& s : services)
            if (!c.registerService(s)) return false;
        return true;
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> daemon_;
    QString address_;
    QString served_, path_;
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QDBusVirtualObject> object_;
};

}  // namespace layer::testing
