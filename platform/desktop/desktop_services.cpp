#include "platform/desktop/desktop_services.h"

#include <QCoreApplication>
#include <memory>

#include "platform/desktop/power_status.h"
#include "platform/desktop/poweroff_service.h"
#include "platform/desktop/session_service.h"
#include "platform/desktop/sound_service.h"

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
