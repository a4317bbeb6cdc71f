// SPDX-License-Identifier: MIT
#include "platform/desktop/desktop_services.h"

#include <QCoreApplication>
#include <memory>

#include "platform/desktop/notification_service.h"
#include "platform/desktop/power_status.h"
#include "platform/desktop/poweroff_service.h"
#include "platform/desktop/session_service.h"
#include "platform/desktop/sound_service.h"
#include "platform/desktop/system_bus.h"

namespace layer {

namespace {
bool g_sigint = false;

// The services hold Qt objects: drop them while the application still exists.
void DropServices() {
    SetPowerService(nullptr);
    SetSoundService(nullptr);
    SetPowerOffService(nullptr);
    SetSessionService(nullptr);
    SetNotificationService(nullptr);
}
}  // namespace

DesktopSessionService::Hooks DesktopSessionService::DesktopHooks() {
    Hooks h;
    h.takeLock = TakeLogindShutdownLock;
    h.deliver = [](LPARAM reason) { return DeliverEndSession(reason); };
    h.quit = [] {
        g_sigint = true;
        PostQuitMessage(0);
    };
    return h;
}

// The system bus is greeted on a thread of its own from the start, and its
// services are asked once the event loop runs and the bus has answered,
// after the first window is on the screen: logind's lock and UPower's state
// are round trips (UPower's start too, when the bus activates it), and
// nothing before the first tick reads the power status. Until then (and for
// good when the bus does not answer) the signals and the session manager are
// heard, and the sysfs source answers.
void InstallDesktopServices() {
    auto session = std::make_shared<DesktopSessionService>(DesktopSessionService::DesktopHooks());
    session->start(false, true);
    auto powerOff = std::make_shared<LogindPowerOffService>();
    std::weak_ptr<DesktopSessionService> weak = session;
    powerOff->onAccepted = [weak] {
        if (auto s = weak.lock()) s->powerOffAccepted();
    };
    SetSessionService(session);
    SetPowerOffService(powerOff);
    auto power = std::make_shared<DesktopPowerService>(false);
    SetPowerService(power);
    std::weak_ptr<DesktopPowerService> weakPower = power;
    systembus::Probe(session.get(), [weak, weakPower](bool up) {
        if (!up) return;
        if (auto s = weak.lock()) s->listenToLogind();
        if (auto p = weakPower.lock()) p->startUPower();
    });
    SetSoundService(std::make_shared<DesktopSoundService>());
    SetNotificationService(std::make_shared<DesktopNotificationService>());
    qAddPostRoutine(DropServices);
}

bool EndedBySigint() { return g_sigint; }

}  // namespace layer
