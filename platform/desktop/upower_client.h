// SPDX-License-Identifier: MIT
// Follows UPower's OnBattery and its display device over the system bus and
// keeps the last values, so that a timer tick reads them without a call.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "platform/desktop/power_status.h"

class QDBusServiceWatcher;

namespace layer {

class UPowerClient : public QObject {
    Q_OBJECT
public:
    UPowerClient();
    ~UPowerClient() override;

    // Connects and reads everything once; false when UPower does not answer.
    bool start();
    bool available() const { return available_; }
    const UPowerState& state() const { return state_; }

    // Takes property values as they come from GetAll or PropertiesChanged
    // for one of the two objects (the manager or the display device).
    void apply(const QString& path, const QVariantMap& values);

private Q_SLOTS:
    void onManagerChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void onDisplayChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void onServiceRegistered();
    void onServiceUnregistered();

private:
    bool readAll();

    bool available_ = false;
    UPowerState state_;
    QDBusServiceWatcher* watcher_ = nullptr;
};

}  // namespace layer
