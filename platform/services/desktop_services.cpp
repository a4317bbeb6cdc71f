#include "platform/services/desktop_services.h"

#include <QCoreApplication>
#include <memory>

#include "platform/services/power_status.h"
#include "platform/services/poweroff_service.h"
#include "platform/services/session_service.h"
#include "platform/services/sound_service.h"

namespace layer {

namespace {
// The services hold Qt objects: drop them while the application still exists.
void DropServices() {
    SetPowerService(nullptr);
    SetSoundService(nullptr);
    SetPowerOffService(nullptr);
    SetSessionService(nullptr);
}
}  // namespace

DesktopSessionService::Hooks DesktopSessionService::DesktopHooks() {
    Hooks h;
    h.takeLock = TakeLogindShutdownLock;
    h.deliver = [](LPARAM reason) { return DeliverEndSession(reason); };
    h.quit = [] { PostQuitMessage(0); };
    return h;
}

void InstallDesktopServices() {
    auto session = std::make_shared<DesktopSessionService>(DesktopSessionService::DesktopHooks());
    session->start();
    auto powerOff = std::make_shared<LogindPowerOffService>();
    std::weak_ptr<DesktopSessionService> weak = session;
    powerOff->onAccepted = [weak] {
        if (auto s = weak.lock()) s->powerOffAccepted();
    };
    SetSessionService(session);
    SetPowerOffService(powerOff);
    SetPowerService(std::make_shared<DesktopPowerService>());
    SetSoundService(std::make_shared<DesktopSoundService>());
    qAddPostRoutine(DropServices);
}

}  // namespace layer
