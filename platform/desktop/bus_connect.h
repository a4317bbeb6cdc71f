// SPDX-License-Identifier: MIT
// Connections to a message bus where every wait has a bound. libdbus's own
// bus functions (dbus_bus_get*, dbus_bus_register) wait for the bus's answer
// to the greeting with no bound, whatever timeout they are given, and hold
// process-wide locks meanwhile: a bus that accepts and never answers (a
// stopped daemon, a stale socket) stops the thread for good, and with it
// every later bus connection of the process, Qt's included.
#pragma once

#include <dbus/dbus.h>

#include <chrono>
#include <string>

namespace layer::bus {

using Deadline = std::chrono::steady_clock::time_point;

// How long the program waits for a bus while it starts: it goes on without
// the bus's services after that.
constexpr std::chrono::milliseconds kStartWait{1000};

// The address libdbus would use: DBUS_SESSION_BUS_ADDRESS, else the
// runtime folder's bus socket when there, else "autolaunch:".
std::string SessionAddress();
// "unix:path=" of the bus socket in that runtime folder, escaped.
std::string RuntimeBusAddress(const char* runtime);
// DBUS_SYSTEM_BUS_ADDRESS, else the system bus's usual socket.
std::string SystemAddress();

// A private connection to the bus at address, its Hello answered before
// deadline; null with error otherwise. Not ended by a disconnect. End it
// with Close(). timedOut (when given) tells a bus that took the connection
// but did not answer in time from one that refused it.
DBusConnection* Open(const std::string& address, Deadline deadline, std::string& error, bool* timedOut = nullptr);

// Sends call and waits for the reply until deadline, dispatching what else
// comes meanwhile. The reply (maybe an error reply), or null with error when
// none came in time or the connection went away.
DBusMessage* Call(DBusConnection* connection, DBusMessage* call, Deadline deadline, std::string& error,
                  bool* timedOut = nullptr);

// Closes and drops a connection from Open().
void Close(DBusConnection* connection);

}  // namespace layer::bus
