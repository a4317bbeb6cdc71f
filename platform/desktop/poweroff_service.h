// SPDX-License-Identifier: MIT
// ExitWindowsEx: asks systemd-logind to power the machine off.
#pragma once

#include <functional>
#include <string>

#include "platform/services.h"

namespace layer {

// One call of a logind Manager method with a single boolean argument (the
// "interactive" flag). Returns true when logind answered without an error;
// error gets the D-Bus error text otherwise.
using LogindCall = std::function<bool(const std::string& method, bool interactive, std::string& error)>;
LogindCall SystemBusLogindCall();

class LogindPowerOffService : public PowerOffService {
public:
    explicit LogindPowerOffService(LogindCall call = SystemBusLogindCall());
    // EWX_SHUTDOWN or EWX_POWEROFF powers off, EWX_REBOOT restarts; a plain
    // logoff is not asked of logind. With QUOLBRIX_POWEROFF_DRYRUN set to
    // anything but "" or "0", only a line on standard error tells of the
    // request, and the answer is TRUE.
    BOOL requestPowerOff(UINT flags) override;
    // Told once logind has accepted (or a dry run has pretended to).
    std::function<void()> onAccepted;

private:
    LogindCall call_;
};

bool PowerOffDryRun();

}  // namespace layer
