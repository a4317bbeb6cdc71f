// SPDX-License-Identifier: MIT
#include "dialogs/qolbwdlg.h"

SetupInfo _info = {};

SetupDialog::SetupDialog(HINSTANCE hinst, HWND hwnd) : hInstance(hinst), hWnd(hwnd) {}

AboutDialog::AboutDialog(HINSTANCE hinst, HWND hwnd) : hInstance(hinst), hWnd(hwnd) {}
