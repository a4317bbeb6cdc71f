// SPDX-License-Identifier: MIT
#include "platform/desktop/upower_client.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <cstdlib>

#include "platform/desktop/diagnostics.h"
#include "platform/desktop/system_bus.h"

namespace layer {

namespace {
const char kService[] = "org.freedesktop.UPower";
const char kManagerPath[] = "/org/freedesktop/UPower";
const char kManagerIface[] = "org.freedesktop.UPower";
const char kDisplayPath[] = "/org/freedesktop/UPower/devices/DisplayDevice";
const char kDeviceIface[] = "org.freedesktop.UPower.Device";
const char kPropsIface[] = "org.freedesktop.DBus.Properties";
// Start-up waits this long at most for UPower (it may be bus-activated).
constexpr int kStartTimeoutMs = 1000;
constexpr int kCallTimeoutMs = 1000;

bool GetAll(const char* path, const char* iface, QVariantMap& out, int timeoutMs) {
    QDBusMessage msg = QDBusMessage::createMethodCall(kService, path, kPropsIface, "GetAll");
    msg << QString::fromLatin1(iface);
    QDBusMessage reply = QDBusConnection::systemBus().call(msg, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcServices, "UPower: GetAll(%s) on %s failed: %s: %s", iface, path, qUtf8Printable(reply.errorName()),
                qUtf8Printable(reply.errorMessage()));
        return false;
    }
    const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
    arg >> out;
    return true;
}
}  // namespace

UPowerClient::UPowerClient() = default;
UPowerClient::~UPowerClient() = default;

bool UPowerClient::start() {
    if (!systembus::Usable()) {
        qCDebug(lcServices, "UPower: the system bus does not answer");
        return false;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCDebug(lcServices, "UPower: no system bus: %s", qUtf8Printable(bus.lastError().message()));
        return false;
    }
    bus.connect(kService, kManagerPath, kPropsIface, "PropertiesChanged", this,
                SLOT(onManagerChanged(QString, QVariantMap, QStringList)));
    bus.connect(kService, kDisplayPath, kPropsIface, "PropertiesChanged", this,
                SLOT(onDisplayChanged(QString, QVariantMap, QStringList)));
    watcher_ = new QDBusServiceWatcher(
        kService, bus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, &UPowerClient::onServiceRegistered);
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &UPowerClient::onServiceUnregistered);
    QVariantMap manager;
    available_ = GetAll(kManagerPath, kManagerIface, manager, kStartTimeoutMs);
    if (available_) {
        state_.valid = true;
        apply(kManagerPath, manager);
        QVariantMap display;
        if (GetAll(kDisplayPath, kDeviceIface, display, kCallTimeoutMs)) apply(kDisplayPath, display);
    }
    return available_;
}

bool UPowerClient::readAll() {
    QVariantMap manager, display;
    if (!GetAll(kManagerPath, kManagerIface, manager, kCallTimeoutMs)) return false;
    state_ = UPowerState{};
    state_.valid = true;
    apply(kManagerPath, manager);
    if (GetAll(kDisplayPath, kDeviceIface, display, kCallTimeoutMs)) apply(kDisplayPath, display);
    return true;
}

void UPowerClient::apply(const QString& path, const QVariantMap& values) {
    // A value is taken only with the type UPower documents for it; QVariant
    // would turn any string or number into a boolean, and a wrong guess about
    // OnBattery starts a countdown that may end in a power-off.
    auto get = [&](const char* name, int type, bool& present) -> QVariant {
        const QString key = QString::fromLatin1(name);
        present = values.contains(key);
        QVariant v = values.value(key);
        if (v.userType() == qMetaTypeId<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
        return v.userType() == type ? v : QVariant();
    };
    bool present = false;
    if (path == QLatin1String(kManagerPath)) {
        QVariant onBattery = get("OnBattery", QMetaType::Bool, present);
        if (present) {
            state_.valid = true;
            state_.onBattery = onBattery.isValid() ? std::optional<bool>(onBattery.toBool()) : std::nullopt;
        }
    } else if (path == QLatin1String(kDisplayPath)) {
        if (QVariant v = get("IsPresent", QMetaType::Bool, present); present)
            state_.displayPresent = v.isValid() && v.toBool();
        if (QVariant v = get("State", QMetaType::UInt, present); present)
            state_.displayState = v.isValid() ? v.toUInt() : 0;
        if (QVariant v = get("TimeToEmpty", QMetaType::LongLong, present); present)
            state_.timeToEmpty = v.isValid() ? v.toLongLong() : 0;
        if (QVariant v = get("Percentage", QMetaType::Double, present); present)
            state_.percent = v.isValid() ? std::optional<double>(v.toDouble()) : std::nullopt;
    }
}

// Invalidated properties are not sent along; read that object again.
void UPowerClient::onManagerChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated) {
    if (interface != QLatin1String(kManagerIface)) return;
    apply(kManagerPath, changed);
    if (!invalidated.isEmpty()) {
        QVariantMap all;
        if (GetAll(kManagerPath, kManagerIface, all, kCallTimeoutMs)) apply(kManagerPath, all);
    }
}

void UPowerClient::onDisplayChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated) {
    if (interface != QLatin1String(kDeviceIface)) return;
    apply(kDisplayPath, changed);
    if (!invalidated.isEmpty()) {
        QVariantMap all;
        if (GetAll(kDisplayPath, kDeviceIface, all, kCallTimeoutMs)) apply(kDisplayPath, all);
    }
}

void UPowerClient::onServiceRegistered() {
    available_ = readAll();
    qCInfo(lcServices, available_ ? "power status from UPower: it came on the system bus"
                                  : "UPower came on the system bus but does not answer: the sysfs tree goes on");
}

void UPowerClient::onServiceUnregistered() {
    qCInfo(lcServices, "UPower left the system bus: the power status comes from the sysfs tree until it is back");
    available_ = false;
    state_ = UPowerState{};
}

}  // namespace layer

namespace layer {

DesktopPowerService::DesktopPowerService(bool start) : sysfs_(PowerSupplyRoot()) {
    if (start) startUPower();
}

void DesktopPowerService::startUPower() {
    if (upower_) return;
    // A tree of its own (tests, trying the power monitoring) wins over UPower.
    const char* env = std::getenv("QUOLBRIX_POWER_SUPPLY_DIR");
    if (env && *env) {
        qCInfo(lcServices,
               "power status from the sysfs tree %s: QUOLBRIX_POWER_SUPPLY_DIR names it, UPower is not asked",
               sysfs_.root().c_str());
        return;
    }
    upower_ = std::make_unique<UPowerClient>();
    if (upower_->start())
        qCInfo(lcServices, "power status from UPower");
    else
        qCInfo(lcServices, "power status from the sysfs tree %s: UPower does not answer on the system bus",
               sysfs_.root().c_str());
}

DesktopPowerService::~DesktopPowerService() = default;

bool DesktopPowerService::usingUPower() const { return upower_ && upower_->available() && upower_->state().valid; }

BOOL DesktopPowerService::getStatus(SYSTEM_POWER_STATUS& status) {
    if (usingUPower()) {
        FillPowerStatus(MapUPower(upower_->state()), status);
        return TRUE;
    }
    return sysfs_.getStatus(status);
}

}  // namespace layer

#include "moc_upower_client.cpp"
