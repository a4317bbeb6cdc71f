// SPDX-License-Identifier: MIT
// The colour adjustment dialog of AppPalette.

#include "palette/appaldlg.h"
#include "resources/dialog_ids.h"

namespace {

using namespace quolbrix::ids::colour;

unsigned char& Component(PaletteSet& c, int bar) {
    if (bar == kRedBar) return c.r;
    if (bar == kGreenBar) return c.g;
    return c.b;
}

AppPalette* ObjectOf(HWND hwnd) { return reinterpret_cast<AppPalette*>(GetWindowLongPtrA(hwnd, DWLP_USER)); }

// Reads the three number boxes into the entry shown; boxes whose text is not
// an unsigned number leave their component alone.
void ReadBoxes(HWND hwnd, PaletteSet& c) {
    for (int bar = kRedBar; bar <= kBlueBar; ++bar) {
        BOOL ok = FALSE;
        UINT v = GetDlgItemInt(hwnd, bar + kBoxOfBar, &ok, FALSE);
        if (ok) Component(c, bar) = static_cast<unsigned char>(v & 0xFF);
    }
}

void FillView(AppPalette* apal, HDC hdc, const RECT& rect) {
    HPALETTE old = nullptr;
    if (apal->AppPal) old = SelectPalette(hdc, apal->AppPal, FALSE);
    const PaletteSet& c = apal->NowUse[apal->dlgnow];
    HBRUSH brush = CreateSolidBrush(PALETTERGB(c.r, c.g, c.b));
    FillRect(hdc, &rect, brush);
    DeleteObject(brush);
    if (apal->AppPal) SelectPalette(hdc, old, FALSE);
}

}  // namespace

int AppPalette::ChangeDialog() {
    PaletteSet* Backup = new PaletteSet[PalNum > 0 ? PalNum : 1];
    for (int i = 0; i < PalNum; ++i) Backup[i] = NowUse[i];
    APDLG_LONG = reinterpret_cast<uintptr_t>(this);
    hbr = CreateSolidBrush(RGB(255, 0, 0));
    hbg = CreateSolidBrush(RGB(0, 255, 0));
    hbb = CreateSolidBrush(RGB(0, 0, 255));
    INT_PTR result = DialogBoxParamA(hInstance, "AppPalette", hWnd, DLGProc, 0);
    DeleteObject(hbr);
    DeleteObject(hbg);
    DeleteObject(hbb);
    hbr = hbg = hbb = nullptr;
    saveError = 0;
    if (result != 0) {
        AllSet();
        saveError = SavePaletteSetting();
    } else {
        for (int i = 0; i < PalNum; ++i) NowUse[i] = Backup[i];
        AllSet();
    }
    delete[] Backup;
    return static_cast<int>(result);
}

void AppPalette::SetScroll(AppPalette* apal, HWND wnd) {
    apal->setting = 1;
    PaletteSet& c = apal->NowUse[apal->dlgnow];
    for (int bar = kRedBar; bar <= kBlueBar; ++bar) {
        HWND sb = GetDlgItem(wnd, bar);
        SetScrollRange(sb, SB_CTL, 0, 255, FALSE);
        SetScrollPos(sb, SB_CTL, Component(c, bar), TRUE);
        SetDlgItemInt(wnd, bar + kBoxOfBar, Component(c, bar), FALSE);
    }
    apal->setting = 0;
}

void AppPalette::DrawColorView(AppPalette* apal, HWND hwndbx) {
    HDC hdc = GetDC(hwndbx);
    if (!hdc) return;
    FillView(apal, hdc, apal->ownrect);
    ReleaseDC(hwndbx, hdc);
}

INT_PTR CALLBACK AppPalette::DLGProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    AppPalette* apal = ObjectOf(hwnd);
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrA(hwnd, DWLP_USER, static_cast<LONG_PTR>(APDLG_LONG));
        apal = ObjectOf(hwnd);
        if (!apal) return TRUE;
        for (int i = 0; i < apal->PalNum; ++i)
            SendDlgItemMessageA(hwnd, kList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(apal->NowUse[i].PaletteName));
        SendDlgItemMessageA(hwnd, kList, CB_SETCURSEL, static_cast<WPARAM>(apal->dlgnow), 0);
        SetScroll(apal, hwnd);
        return TRUE;
    }
    if (!apal) return FALSE;

    switch (msg) {
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            switch (id) {
                case kList: {
                    LRESULT sel = SendDlgItemMessageA(hwnd, kList, CB_GETCURSEL, 0, 0);
                    if (sel != CB_ERR) {
                        apal->dlgnow = static_cast<int32_t>(sel);
                        DrawColorView(apal, GetDlgItem(hwnd, kView));
                        SetScroll(apal, hwnd);
                    }
                    return TRUE;
                }
                case kRedBox:
                case kGreenBox:
                case kBlueBox: {
                    if (apal->setting) return FALSE;
                    ReadBoxes(hwnd, apal->NowUse[apal->dlgnow]);
                    BOOL ok = FALSE;
                    UINT v = GetDlgItemInt(hwnd, id, &ok, FALSE);
                    if (ok) {
                        SetScrollPos(GetDlgItem(hwnd, id - kBoxOfBar), SB_CTL,
                                     static_cast<int>(v > 0x7FFFFFFF ? 0x7FFFFFFF : v), TRUE);
                        apal->AllSet();
                        DrawColorView(apal, GetDlgItem(hwnd, kView));
                    }
                    return TRUE;
                }
                case kDefault:
                    for (int i = 0; i < apal->PalNum; ++i) apal->NowUse[i] = apal->Default[i];
                    apal->AllSet();
                    SetScroll(apal, hwnd);
                    DrawColorView(apal, GetDlgItem(hwnd, kView));
                    return TRUE;
                case kSet:
                    ReadBoxes(hwnd, apal->NowUse[apal->dlgnow]);
                    apal->status = 1;
                    EndDialog(hwnd, 1);
                    return TRUE;
                case IDCANCEL:
                    apal->status = 0;
                    EndDialog(hwnd, 0);
                    return TRUE;
                default: return FALSE;
            }
        }
        case WM_HSCROLL: {
            if (apal->setting) return FALSE;
            HWND bar = reinterpret_cast<HWND>(lParam);
            const int id = GetDlgCtrlID(bar);
            if (id < kRedBar || id > kBlueBar) return FALSE;
            int c = Component(apal->NowUse[apal->dlgnow], id);
            switch (LOWORD(wParam)) {
                case SB_LINELEFT:
                    if (c > 0) c -= 1;
                    break;
                case SB_LINERIGHT:
                    if (c < 255) c += 1;
                    break;
                case SB_PAGELEFT:
                    if (c > 15) c -= 16;
                    break;
                case SB_PAGERIGHT:
                    if (c < 240) c += 16;
                    break;
                case SB_THUMBPOSITION: c = HIWORD(wParam); break;
                default: return TRUE;
            }
            Component(apal->NowUse[apal->dlgnow], id) = static_cast<unsigned char>(c & 0xFF);
            SetScrollPos(bar, SB_CTL, c, TRUE);
            SetDlgItemInt(hwnd, id + kBoxOfBar, static_cast<UINT>(c), FALSE);
            apal->AllSet();
            return TRUE;
        }
        case WM_DRAWITEM: {
            if (wParam != kView) return FALSE;
            const DRAWITEMSTRUCT* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (!dis) return FALSE;
            FillView(apal, dis->hDC, dis->rcItem);
            apal->ownrect = dis->rcItem;
            return TRUE;
        }
        case WM_CTLCOLORSCROLLBAR:
            switch (GetDlgCtrlID(reinterpret_cast<HWND>(lParam))) {
                case kRedBar: return reinterpret_cast<INT_PTR>(apal->hbr);
                case kGreenBar: return reinterpret_cast<INT_PTR>(apal->hbg);
                case kBlueBar: return reinterpret_cast<INT_PTR>(apal->hbb);
                default: return FALSE;
            }
        default: return FALSE;
    }
}
