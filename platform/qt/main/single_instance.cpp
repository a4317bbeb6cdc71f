#include "platform/qt/main/single_instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <cstdio>

#include "platform/qt/qt_backend.h"

namespace layer::qt {

namespace {

const char kPath[] = "/org/quolbrix/Quolbrix";
const char kRaise[] = "Raise";

QString Interface(const char* name) { return QString::fromLatin1(name); }

// Answers Raise: the main window comes back (restored if minimised) and to
// the front, as the tray icon's click does.
class Raiser : public QDBusVirtualObject {
public:
    explicit Raiser(QString iface) : iface_(std::move(iface)) {}
    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"%1\"><method name=\"%2\"/></interface>")
            .arg(iface_, QLatin1String(kRaise));
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != iface_ ||
            message.member() != QLatin1String(kRaise))
            return false;
        if (QtBackend* b = CurrentQtBackend()) b->bringMainWindowBack();
        connection.send(message.createReply());
        return true;
    }

private:
    QString iface_;
};

}  // namespace

InstanceRole ClaimSingleInstance(const char* name) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        std::fprintf(stderr, "quolbrix: no session bus: a second start cannot be told from the first\n");
        return InstanceRole::Unguarded;
    }
    const QString service = QString::fromLatin1(name);
    auto* raiser = new Raiser(Interface(name));  // lives as long as the process
    bus.registerVirtualObject(QString::fromLatin1(kPath), raiser);
    const auto got = bus.interface()->registerService(service, QDBusConnectionInterface::DontQueueService,
                                                      QDBusConnectionInterface::DontAllowReplacement);
    if (got.isValid() && got.value() == QDBusConnectionInterface::ServiceRegistered) return InstanceRole::First;
    bus.unregisterObject(QString::fromLatin1(kPath));
    // Someone has it: ask it to show itself. Should it not answer (it is
    // ending, or hangs), this start ends all the same rather than run a
    // second panel beside it.
    QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(kPath), Interface(name),
                                                       QString::fromLatin1(kRaise));
    QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        std::fprintf(stderr, "quolbrix: already running, but it did not answer: %s\n",
                     reply.errorMessage().toLocal8Bit().constData());
    return InstanceRole::Raised;
}

}  // namespace layer::qt
