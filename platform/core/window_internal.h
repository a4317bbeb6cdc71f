// SPDX-License-Identifier: MIT
// Helpers of window.cpp that the other sources about windows use too
// (window_geometry.cpp, surface.cpp), and the geometry helpers window.cpp
// uses in turn.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/core/core_state.h"
#include "platform/win32.h"

namespace layer::core {

struct WindowState {
    std::map<uintptr_t, std::unique_ptr<Window>> windows;  // by handle value; handles are never reused
    std::vector<std::shared_ptr<WindowClass>> classes;
    HWND active = nullptr;
    HWND focus = nullptr;
    ATOM nextAtom = 0xC000;
    int defaultPositions = 0;
};

// window.cpp
WindowState& W();
int ScreenWidth();
int ScreenHeight();
int Clamp(int v, int lo, int hi);
LONG Width(const RECT& r);
LONG Height(const RECT& r);
// Marks the whole client area invalid and wakes the loop.
void InvalidateAll(Window& w, bool erase);
// The window that becomes active when h stops being it (none: null).
HWND NextActive(HWND h);

// window_geometry.cpp
// The limits a window has before it answers WM_GETMINMAXINFO.
MINMAXINFO DefaultLimits(const Window& w);
// The client area's top-left corner in the parent's client coordinates
// (on the screen for a top-level window).
POINT ClientOriginInParent(const Window& w);

}  // namespace layer::core
