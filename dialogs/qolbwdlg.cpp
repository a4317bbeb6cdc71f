// SPDX-License-Identifier: MIT
// The setup dialog and the about box: Execute and the dialog procedures.

#include "dialogs/qolbwdlg.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "resources/dialog_ids.h"

namespace {

using namespace quolbrix::ids::setup;

constexpr int kTextLimit = 100;

// Reads one signed decimal number the way "%ld" does (leading blanks, an
// optional sign, digits; the rest ignored). Numbers beyond 32 bits are
// brought to the nearest 32-bit bound instead of overflowing.
bool ReadNumber(HWND dlg, int id, long long& out) {
    char text[kTextLimit] = {};
    SendMessageA(GetDlgItem(dlg, id), WM_GETTEXT, kTextLimit, reinterpret_cast<LPARAM>(text));
    text[kTextLimit - 1] = '\0';
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text) return false;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    out = v;
    return true;
}

void WriteNumber(HWND dlg, int id, int32_t value) {
    char text[kTextLimit];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
    SendMessageA(GetDlgItem(dlg, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

bool Checked(HWND dlg, int id) { return SendDlgItemMessageA(dlg, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void Check(HWND dlg, int id) { SendDlgItemMessageA(dlg, id, BM_SETCHECK, BST_CHECKED, 0); }

int32_t Clamp(long long v, int32_t lo, int32_t hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return static_cast<int32_t>(v);
}

void ApplyControls(HWND hwnd) {
    _info.mode = 0;
    for (int i = 0; i < kModeCount; ++i)
        if (Checked(hwnd, kManual + i)) _info.mode = i;
    _info.sizemode = 1;
    for (int i = 0; i < kSizeCount; ++i)
        if (Checked(hwnd, kSizeFull + i)) _info.sizemode = i + 1;
    _info.flag = 0;
    if (Checked(hwnd, kPowerOff)) _info.flag |= 1;
    if (Checked(hwnd, kBatteryLife)) _info.flag |= 2;
    long long v;
    if (ReadNumber(hwnd, kForeground, v)) _info.foreground = Clamp(v, 0, INT32_MAX);
    if (ReadNumber(hwnd, kBackground, v)) _info.background = Clamp(v, 0, INT32_MAX);
    if (ReadNumber(hwnd, kRest, v)) _info.rest = Clamp(v, 1, 599);
    if (ReadNumber(hwnd, kWait, v)) _info.wait = Clamp(v, 0, 59);
}

}  // namespace

int SetupDialog::Execute(int32_t& mode, int32_t& flag, int32_t& foreground, int32_t& background, int32_t& rest,
                         int32_t& wait, int32_t& sizemode) {
    _info.mode = mode;
    _info.flag = flag;
    _info.foreground = foreground;
    _info.background = background;
    _info.rest = rest;
    _info.wait = wait;
    _info.sizemode = sizemode;
    _info.if_save = 0;
    if (DialogBoxParamA(hInstance, "SetupDialog", hWnd, DLGProc, 0) != 0) {
        if (_info.foreground > 10000) _info.foreground = 10000;
        if (_info.background > 10000) _info.background = 10000;
        if (_info.rest > 599) _info.rest = 599;
        if (_info.wait > 59) _info.wait = 59;
        mode = _info.mode;
        flag = _info.flag;
        foreground = _info.foreground;
        background = _info.background;
        rest = _info.rest;
        wait = _info.wait;
        sizemode = _info.sizemode;
    }
    return _info.if_save;
}

INT_PTR CALLBACK SetupDialog::DLGProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            // Only values inside the groups pick a button: an id computed from
            // a stray value could name an unrelated control (e.g. mode -50
            // would tick the power-off check box).
            if (_info.mode >= 0 && _info.mode < kModeCount) Check(hwnd, kManual + _info.mode);
            if (_info.sizemode >= 1 && _info.sizemode <= kSizeCount) Check(hwnd, kSizeGroup + _info.sizemode);
            if (_info.flag & 1) Check(hwnd, kPowerOff);
            if (_info.flag & 2) Check(hwnd, kBatteryLife);
            WriteNumber(hwnd, kForeground, _info.foreground);
            WriteNumber(hwnd, kBackground, _info.background);
            WriteNumber(hwnd, kRest, _info.rest);
            WriteNumber(hwnd, kWait, _info.wait);
            return 1;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                case kSave:
                    if (LOWORD(wParam) == kSave) _info.if_save = 1;
                    ApplyControls(hwnd);
                    EndDialog(hwnd, 1);
                    return 0;
                case IDCANCEL: EndDialog(hwnd, 0); return 0;
                default: return 0;
            }
        default: return 0;
    }
}

void AboutDialog::Execute() { DialogBoxParamA(hInstance, "AboutDialog", hWnd, DLGProc, 0); }

INT_PTR CALLBACK AboutDialog::DLGProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: return 1;
        case WM_COMMAND:
            // OK and Enter, and also Esc and the close box: a box that only
            // its button could close would trap keyboard users.
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(hwnd, 0);
            return 0;
        default: return 0;
    }
}
