// SPDX-License-Identifier: MIT
// The main window's messages.
#include "app/qolbw95.h"
#include "dialogs/qolbwdlg.h"
#include "palette/appaldlg.h"
#include "sound/sndefect.h"

namespace {

constexpr UINT kClockPeriod = 200;

}  // namespace

UINT MainWindow::TimerWait() {
    if (ExecutionMode == 2) return kClockPeriod;
    if (ActivateFlag == 0 || IsIconic(hWnd)) return static_cast<UINT>(TimerWaitBackground);
    return static_cast<UINT>(TimerWaitForeground);
}

void MainWindow::ArmTimer() { SetTimer(hWnd, kTimerId, TimerWait(), TimerProc); }

LRESULT MainWindow::WndProc(UINT iMessage, WPARAM wParam, LPARAM lParam) {
    switch (iMessage) {
        case WM_CREATE: return 0;

        case WM_DESTROY:
            PostQuitMessage(0);
            Terminate();
            return 0;

        case WM_ACTIVATE:
            ActivateFlag = wParam != 0 ? 1 : 0;
            KillTimer(hWnd, kTimerId);
            ArmTimer();
            RedrawAll();
            return 0;

        case WM_PAINT: Paint(); return 0;

        case WM_ENDSESSION:
            // Not while our own power-off request is being made.
            if (wParam == 1 && SendEndSession == 0) ShutdownCountdown(0);
            // Our own request, if any, has had its answer.
            SendEndSession = 0;
            return 0;

        case WM_GETMINMAXINFO: {
            // Until the size mode has set the limits, the system's own apply.
            if (MaxWidth == 0) break;
            MINMAXINFO* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
            mmi->ptMaxSize.x = MaxWidth;
            mmi->ptMaxSize.y = MaxHeight;
            mmi->ptMaxTrackSize.x = MaxWidth;
            mmi->ptMaxTrackSize.y = MaxHeight;
            mmi->ptMinTrackSize.x = MinWidth;
            mmi->ptMinTrackSize.y = MinHeight;
            return 0;
        }

        case WM_SYSCOMMAND:
            switch (wParam) {
                case kCmdAbout: aboutDialog->Execute(); return 0;
                case kCmdSetup:
                    if (setupDialog->Execute(ExecutionMode, ExecutionFlag, TimerWaitForeground, TimerWaitBackground,
                                             InitialTime, ShutdownTime, SizeMode))
                        WriteProfile();
                    AdjastSize();
                    return 0;
                case kCmdSound:
                    soundEffect->ChangeDialog();
                    SaveFailed(soundEffect->SaveError());
                    return 0;
                case kCmdColour:
                    appPalette->ChangeDialog();
                    SaveFailed(appPalette->SaveError());
                    SetDIBColors();
                    InvalidateRect(hWnd, nullptr, FALSE);
                    return 0;
                case kCmdSavePosition: SavePosition(); return 0;
                default: break;
            }
            break;

        case kMsgNotice: NoticeAction(wParam, lParam); return 0;

        case WM_TIMER:
            TimerFunc();
            ArmTimer();
            return 0;

        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            StartByClick(LOWORD(lParam), HIWORD(lParam));
            KillTimer(hWnd, kTimerId);
            ArmTimer();
            RedrawAll();
            return 0;

        case WM_QUERYNEWPALETTE:
            if (appPalette && appPalette->Realize()) InvalidateRect(hWnd, nullptr, FALSE);
            return 0;

        case WM_PALETTECHANGED:
            if (reinterpret_cast<HWND>(wParam) != hWnd && appPalette && appPalette->Realize())
                InvalidateRect(hWnd, nullptr, FALSE);
            return 0;

        default: break;
    }
    return DefWindowProcA(hWnd, iMessage, wParam, lParam);
}
