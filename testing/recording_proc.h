// SPDX-License-Identifier: MIT
// A window procedure that records every message it gets, for tests of the
// layer: register a class with RecordingProc, look at Log() afterwards, and
// answer messages in a test through CurrentHandler().
#pragma once

#include <functional>
#include <vector>

#include "platform/win32.h"

namespace layer::testing {

struct Logged {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Every message RecordingProc got, oldest first.
std::vector<Logged>& Log();

// Return true from the handler to answer the message with *result; false
// passes it on to DefWindowProcA.
using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;
Handler& CurrentHandler();

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The messages logged for h (null: for every window), in order.
std::vector<UINT> Messages(HWND h = nullptr);
int Count(UINT msg, HWND h = nullptr);

}  // namespace layer::testing
