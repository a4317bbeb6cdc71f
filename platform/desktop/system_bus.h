// SPDX-License-Identifier: MIT
// The system bus for Qt's D-Bus module, only once it has been seen to
// answer. Qt connects to a bus on a thread of its own that every later
// connection of the process waits for, and the thread that asked waits with
// it, with no bound: a system bus that accepts and never answers would stop
// the GUI thread for good. So the bus is first greeted on a thread of ours
// with a bound (bus::Open), and Qt connects there too, right after it.
#pragma once

#include <functional>

class QObject;

namespace layer::systembus {

// Greets the bus and connects Qt to it on a thread of its own, once per
// process; ready(up) then runs on context's thread (not at all if context
// is gone by then). A second call gets the first one's verdict.
void Probe(QObject* context, std::function<void(bool up)> ready);

// Whether QDBusConnection::systemBus() may be used now: it answered.
// Probes first, waiting for the verdict, when nothing probed yet; false
// while a probe is under way.
bool Usable();

}  // namespace layer::systembus
