// SPDX-License-Identifier: MIT
// One running copy per desktop session: the first start owns a well-known
// name on the session bus; a later start asks it to show itself and ends.
#pragma once

#include <functional>
#include <string>

namespace layer::qt {

enum class InstanceRole {
    First,  // this process owns the name and answers later starts
    Raised,  // another copy runs and was asked to show itself: end now
    Unguarded,  // no session bus (or the name could not be had): run alone
};

// What a later start hands to the running copy: its start-up notification
// id (DESKTOP_STARTUP_ID), empty when it was started without one.
using RaiseHandler = std::function<void(const std::string& startupId)>;

// name is a D-Bus well-known name. As First, a later start's Raise runs
// onRaise on the GUI thread with that start's startupId (by default the main
// window comes back, restored if minimised, and to the front, as the tray
// icon's click does, and the launcher's start-up feedback ends). Needs the
// QCoreApplication.
InstanceRole ClaimSingleInstance(const char* name, RaiseHandler onRaise = nullptr, const std::string& startupId = {});

// Whether libdbus could reach a session bus at all: an address is set, the
// runtime folder has the bus's socket, or a dbus-launch is there to run.
bool SessionBusMayBeFound();

// Where no session bus may be found, points DBUS_SESSION_BUS_ADDRESS at the
// runtime folder's bus socket, where one would be: a connection (Qt's
// accessibility bridge asks for one as the first window shows) then fails at
// once instead of forking the process to run a dbus-launch that is not
// there, and a bus started there later is still found. Call before any
// thread starts: it sets the environment.
void NoBusLauncherFork();

}  // namespace layer::qt
