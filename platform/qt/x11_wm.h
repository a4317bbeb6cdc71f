// SPDX-License-Identifier: MIT
// What the layer asks of an X11 window manager where Qt has no word for
// it: a move or resize driven by the keyboard, and reading a window's
// functions again after its resizability changed. LayerWindow's keyboard
// move and resize are defined in keyboard_move.cpp.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

namespace layer::qt {

// Asks the window manager to move (size false) or resize window from the
// keyboard (_NET_WM_MOVERESIZE_MOVE_KEYBOARD / _SIZE_KEYBOARD). Returns the
// request's sequence number: what the window manager does about it comes
// after; 0 when nothing was sent.
uint32_t AskKeyboardMoveResize(xcb_connection_t* c, xcb_window_t window, bool size);
// Cancels what the window manager made of that: one that does not move by
// the keyboard may have started a move by the pointer instead (fluxbox),
// holding the pointer until the next click.
void CancelMoveResize(xcb_connection_t* c, xcb_window_t window);

// What a native event says of window losing the keyboard focus after the
// request numbered since: to a keyboard grab (a window manager that took
// the keyboard to move or resize it), otherwise, or not at all.
enum class FocusLoss { None, ToGrab, Other };
FocusLoss FocusLossOf(const xcb_generic_event_t* e, xcb_window_t window, uint32_t since);

// Writes the window's _MOTIF_WM_HINTS again as they are. Some window
// managers (jwm) read whether a window can be resized only when they map
// it or when these hints change, not when its size hints change. False
// when it could not be read or written.
bool RenewMotifHints(xcb_connection_t* c, xcb_window_t window);

}  // namespace layer::qt
