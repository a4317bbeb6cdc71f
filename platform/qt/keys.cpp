// SPDX-License-Identifier: MIT
#include "platform/qt/keys.h"

#include <Qt>

namespace layer::qt {

// Virtual-key codes the API header leaves out.
static constexpr UINT kVkBack = 0x08;
static constexpr UINT kVkControl = 0x11;
static constexpr UINT kVkPause = 0x13;
static constexpr UINT kVkCapital = 0x14;
static constexpr UINT kVkPrior = 0x21;
static constexpr UINT kVkNext = 0x22;
static constexpr UINT kVkEnd = 0x23;
static constexpr UINT kVkHome = 0x24;
static constexpr UINT kVkInsert = 0x2D;
static constexpr UINT kVkDelete = 0x2E;
// Base of a run of 24 codes, F1 to F24, that both functions below count from; F24 is 0x70 + 23 =
// 0x87.
static constexpr UINT kVkF1 = 0x70;

// Several Qt keys may share one code, so what told them apart has to travel separately. A result
// of 0 makes sendKey() ignore the event instead of handing it to the core.
UINT VirtualKeyFor(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return UINT('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return UINT('0' + (key - Qt::Key_0));
    // F10 gives 0x70 + 9 = 0x79, the VK_F10 that sendKey() looks for to send a system key message.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return kVkF1 + UINT(key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Tab:
        // Qt reports Shift+Tab as a key of its own; the code loses that, so sendKey() sets its
        // shift flag for Key_Backtab.
        case Qt::Key_Backtab: return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_Space: return VK_SPACE;
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_Shift: return VK_SHIFT;
        case Qt::Key_Alt: return VK_MENU;
        case Qt::Key_Control: return kVkControl;
        case Qt::Key_Backspace: return kVkBack;
        case Qt::Key_Pause: return kVkPause;
        case Qt::Key_CapsLock: return kVkCapital;
        case Qt::Key_PageUp: return kVkPrior;
        case Qt::Key_PageDown: return kVkNext;
        case Qt::Key_End: return kVkEnd;
        case Qt::Key_Home: return kVkHome;
        case Qt::Key_Insert: return kVkInsert;
        case Qt::Key_Delete: return kVkDelete;
        default: return 0;
    }
}

// Not a full inverse: Enter comes back as Return and Backtab as Tab, while Shift, Alt, Control,
// Backspace and Delete, among others, give 0.
int QtKeyFor(UINT vk) {
    // Takes upper-case codes only: a lower-case 'p' is 0x70 and would come back as F1.
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + int(vk - 'A');
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + int(vk - '0');
    if (vk >= kVkF1 && vk < kVkF1 + 24) return Qt::Key_F1 + int(vk - kVkF1);
    switch (vk) {
        case VK_RETURN: return Qt::Key_Return;
        case VK_ESCAPE: return Qt::Key_Escape;
        case VK_SPACE: return Qt::Key_Space;
        case VK_LEFT: return Qt::Key_Left;
        case VK_UP: return Qt::Key_Up;
        case VK_RIGHT: return Qt::Key_Right;
        case VK_DOWN: return Qt::Key_Down;
        case VK_TAB: return Qt::Key_Tab;
        case kVkPrior: return Qt::Key_PageUp;
        case kVkNext: return Qt::Key_PageDown;
        case kVkHome: return Qt::Key_Home;
        case kVkEnd: return Qt::Key_End;
        default: return 0;
    }
}

}  // namespace layer::qt
