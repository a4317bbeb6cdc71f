// SPDX-License-Identifier: MIT
#include "platform/desktop/poweroff_service.h"

#include "platform/core/backend.h"
#include "platform/desktop/system_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace layer {

namespace {
// polkit may ask the user for a password meanwhile.
constexpr int kPowerOffTimeoutMs = 120000;
}  // namespace

LogindCall SystemBusLogindCall() {
    return [](const std::string& method, bool interactive, std::string& error) {
        if (!systembus::Usable()) {
            error = "the system bus does not answer";
            return false;
        }
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            error = "no system bus";
            return false;
        }
        QDBusMessage msg =
            QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", QString::fromStdString(method));
        msg << interactive;
        msg.setInteractiveAuthorizationAllowed(interactive);
        // polkit may ask for a password meanwhile: the answer is awaited in
        // the layer's loop, which keeps the windows drawn, not in a blocking
        // call that would freeze them for as long as the prompt is open.
        QDBusPendingCall pending = bus.asyncCall(msg, kPowerOffTimeoutMs);
        auto* watcher = new QDBusPendingCallWatcher(pending);
        bool answered = pending.isFinished();
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [&answered] {
            answered = true;
            if (Backend* b = CurrentBackend()) b->wake();
        });
        if (CurrentBackend())
            RunPaintLoop([&] { return answered || pending.isFinished(); });
        else
            pending.waitForFinished();  // no windows to keep drawn
        delete watcher;
        if (!pending.isFinished()) {
            error = "the program is ending";
            return false;
        }
        QDBusMessage reply = pending.reply();
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
        error = (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
        return false;
    };
}

bool PowerOffDryRun() {
    const char* env = std::getenv("QUOLBRIX_POWEROFF_DRYRUN");
    return env && *env && std::strcmp(env, "0") != 0;
}

LogindPowerOffService::LogindPowerOffService(LogindCall call) : call_(std::move(call)) {}

BOOL LogindPowerOffService::requestPowerOff(UINT flags) {
    const char* method = nullptr;
    if (flags & EWX_REBOOT)
        method = "Reboot";
    else if (flags & (EWX_SHUTDOWN | EWX_POWEROFF))
        method = "PowerOff";
    if (!method) {
        std::fprintf(stderr, "quolbrix: ending the session (flags 0x%x) is not supported\n", flags);
        return FALSE;
    }
    if (PowerOffDryRun()) {
        std::fprintf(stderr, "quolbrix: dry run: %s requested (flags 0x%x), not sent to logind\n", method, flags);
        if (onAccepted) onAccepted();
        return TRUE;
    }
    std::string error;
    if (!call_ || !call_(method, true, error)) {
        std::fprintf(stderr, "quolbrix: %s refused: %s\n", method, error.c_str());
        return FALSE;
    }
    if (onAccepted) onAccepted();
    return TRUE;
}

}  // namespace layer
