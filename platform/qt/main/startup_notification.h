// SPDX-License-Identifier: MIT
// The end of a launcher's start-up feedback (the freedesktop start-up
// notification protocol on X11) for a start that the running copy answers:
// that start never shows a window of its own, so the running copy activates
// its window with the start's id and sends the "remove" for it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace layer::qt {

// The protocol's message that ends the start-up: remove: ID=<id>, the id
// quoted when it holds a blank, a quote or a backslash.
std::string StartupRemoveMessage(const std::string& id);

// A message as it travels: 20 bytes a client message, the first of type
// _NET_STARTUP_INFO_BEGIN, the rest _NET_STARTUP_INFO, ending with a zero
// byte (the last piece padded with zeros).
std::vector<std::array<char, 20>> StartupMessagePieces(const std::string& message);

// The X server time a launcher put at the end of the id ("..._TIME<n>"),
// or 0.
uint32_t StartupTimestamp(const std::string& id);

// On X11: the program's front window gets the id (_NET_STARTUP_ID), is
// activated with the id's time, and the remove is sent. Elsewhere nothing.
// Call on the GUI thread once the window has been brought back.
void CompleteStartup(const std::string& id);

}  // namespace layer::qt
