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
    // of its count): a new state goes out at once, a new count at most
    // once a second.
    uint64_t state;
    // UTF-8, filled only when asked for.
    char name[160];
    char description[320];
};

// Returns 0 for a window the program has nothing to say about. Called on
// the GUI thread, also from within drawing calls: it must only read.
int LayerReadWindow(HWND hwnd, int withText, LayerReading* out) __attribute__((weak));
}
