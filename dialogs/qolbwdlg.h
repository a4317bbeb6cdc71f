// SPDX-License-Identifier: MIT
// The setup dialog and the about box. Only the constructors are defined in
// qolbwdlg_objects.cpp; Execute and the dialog procedures live in
// qolbwdlg.cpp.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// The values the setup dialog edits.
struct SetupInfo {
    int32_t mode;  // count mode: 0 manual, 1 power monitoring, 2 clock
    int32_t flag;  // 1: power off at zero; 2: battery-life display
    int32_t foreground;  // timer period while active, ms
    int32_t background;  // timer period while inactive, ms
    int32_t rest;  // countdown length, s
    int32_t wait;  // countdown when the session ends, s
    int32_t if_save;  // 1 when the dialog ended with "Save"
    int32_t sizemode;  // 1 full, 2 a third, 3 a fifth, 4 free
};

// Filled by SetupDialog::Execute before the dialog and read after it.
extern SetupInfo _info;

class SetupDialog {
public:
    HINSTANCE hInstance;
    HWND hWnd;

    SetupDialog(HINSTANCE hinst, HWND hwnd);
    // Shows the seven values; writes them back when applied. Returns 1 when
    // the user asked to save them.
    int Execute(int32_t& mode, int32_t& flag, int32_t& foreground, int32_t& background, int32_t& rest, int32_t& wait,
                int32_t& sizemode);
    static INT_PTR CALLBACK DLGProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};

class AboutDialog {
public:
    HINSTANCE hInstance;
    HWND hWnd;

    AboutDialog(HINSTANCE hinst, HWND hwnd);
    void Execute();
    static INT_PTR CALLBACK DLGProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};
