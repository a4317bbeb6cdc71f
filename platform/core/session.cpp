// SPDX-License-Identifier: MIT
// The end of the session: WM_QUERYENDSESSION / WM_ENDSESSION to every
// top-level window, then the end of the process; and ExitWindowsEx.
#include <cstdio>
#include <cstdlib>

#include "platform/core/core_state.h"
#include "platform/services.h"

namespace layer {
namespace {

std::function<void(int)>& ExitHook() {
    static std::function<void(int)> hook;
    return hook;
}

bool g_ended = false;  // WM_ENDSESSION(TRUE) has been delivered

void EndProcess(int code) {
    if (ExitHook()) {
        ExitHook()(code);
        return;
    }
    std::fflush(nullptr);
    std::exit(code);
}

}  // namespace

void SetProcessExitHook(std::function<void(int)> hook) { ExitHook() = std::move(hook); }

BOOL DeliverEndSession(LPARAM reason) {
    if (g_ended) return TRUE;  // already ending: the windows have had their last word
    std::vector<HWND> asked;
    bool agreed = true;
    for (HWND h : core::TopLevelWindows()) {
        if (!IsWindow(h)) continue;
        asked.push_back(h);
        if (!SendMessageA(h, WM_QUERYENDSESSION, 0, reason)) {
            agreed = false;
            break;
        }
    }
    if (!agreed) {
        for (HWND h : asked)
            if (IsWindow(h)) SendMessageA(h, WM_ENDSESSION, FALSE, reason);
        return FALSE;
    }
    g_ended = true;
    for (HWND h : core::TopLevelWindows())
        if (IsWindow(h)) SendMessageA(h, WM_ENDSESSION, TRUE, reason);
    Session().endSessionHandled();
    EndProcess(0);
    return TRUE;
}

namespace core {
void ResetSession() {
    g_ended = false;
    ExitHook() = nullptr;
}
}  // namespace core

}  // namespace layer

BOOL ExitWindowsEx(UINT flags, DWORD) {
    // The request may wait for the answer (a password prompt) while windows
    // keep drawing; a second request meanwhile is refused, not sent.
    static bool requesting = false;
    if (requesting) return FALSE;
    requesting = true;
    const BOOL accepted = layer::PowerOff().requestPowerOff(flags);
    requesting = false;
    if (!accepted) return FALSE;
    // The program that asked hears of the end at once, inside this call.
    layer::DeliverEndSession(
        (flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF)) ? 0 : static_cast<LPARAM>(ENDSESSION_LOGOFF));
    return TRUE;
}
