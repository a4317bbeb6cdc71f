#include "platform/core/testing.h"

#include "platform/core/profile_internal.h"
#include "platform/core/window_internal.h"

namespace layer::testing {

void ResetLayer() {
    core::ResetMenus();
    core::ResetWindows();
    core::ResetMessages();
    core::ResetGdi();
    core::ResetSession();
    profile::InjectWriteFault(profile::WriteFault::None);
    SetBackend(nullptr);
    SetClockService(nullptr);
    SetPowerService(nullptr);
    SetSoundService(nullptr);
    SetPowerOffService(nullptr);
    SetSessionService(nullptr);
    SetMessageBoxService(nullptr);
    SetFileChooserService(nullptr);
}

}  // namespace layer::testing
