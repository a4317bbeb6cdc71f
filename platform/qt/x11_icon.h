// SPDX-License-Identifier: MIT
// The window icon: its pictures for Qt, made when asked for, and on X11
// the _NET_WM_ICON property, written by the backend itself. LayerWindow's
// icon members are defined in x11_icon.cpp.
#pragma once

struct xcb_connection_t;

namespace layer::qt {

// Asks for _NET_WM_ICON's atom now, so that its reply is in by the first
// icon written.
void AskIconAtom(xcb_connection_t* c);

}  // namespace layer::qt
