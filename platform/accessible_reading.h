// SPDX-License-Identifier: MIT
// What a program's own window shows, for screen readers: the backend asks
// for it when the window was drawn and hands it on as the window's
// accessible name and description. Qt-free: the program defines the hook.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32.h"

extern "C" {

struct LayerReading {
    // A number that changes with every change of the window's state (not
    // of its count): a new state goes out at once.
    uint64_t state;
    // What the name says, as a number (the whole seconds of a count): a new
    // one goes out at most once a second, as soon as that allows.
    uint64_t value;
    // UTF-8, filled only when asked for.
    char name[160];
    char description[320];
};

// Returns 0 for a window the program has nothing to say about. Called on
// the GUI thread, also from within drawing calls: it must only read.
int LayerReadWindow(HWND hwnd, int withText, LayerReading* out) __attribute__((weak));
}
