// SPDX-License-Identifier: MIT
// Drawing the panel: colours, applying the element requests to the picture,
// drawing into the window in each size mode, and the window's size limits.
#include "app/qolbw95.h"
#include "lcdisp/lcdispw.h"
#include "palette/appaldlg.h"

namespace {

// Picture colour index of the lit digits.
constexpr int kDigitColour = 9;
// Named colour shown during the last minute.
constexpr int kOneMinuteColour = 4;

// Clips a stretched drawing of the whole picture (srcW x srcH from its lower
// left, onto dest) to the part that shows picture columns sx..ex and rows
// sy..ey (counted from the bottom), with a margin for the rounding of the
// stretch: a tick then costs what its change costs, not the window's area.
void ClipToChange(HDC hdc, const RECT& dest, int srcW, int srcH, int sx, int sy, int ex, int ey) {
    const int w = dest.right - dest.left, h = dest.bottom - dest.top;
    if (w <= 0 || h <= 0 || srcW <= 0 || srcH <= 0) return;
    constexpr int kMargin = 2;
    auto at = [](int p, int size, int to) { return static_cast<int>(static_cast<int64_t>(p) * to / size); };
    auto past = [](int p, int size, int to) {
        return static_cast<int>((static_cast<int64_t>(p) * to + size - 1) / size);
    };
    IntersectClipRect(hdc, dest.left + at(sx, srcW, w) - kMargin, dest.top + at(srcH - 1 - ey, srcH, h) - kMargin,
                      dest.left + past(ex + 1, srcW, w) + kMargin, dest.top + past(srcH - sy, srcH, h) + kMargin);
}

// The window rectangle of a client area of the given size.
RECT FrameFor(int width, int height) {
    RECT rc = {0, 0, width, height};
    AdjustWindowRect(&rc, WS_OVERLAPPEDWINDOW, FALSE);
    return rc;
}

}  // namespace

void MainWindow::SetDIBColors() {
    RGBQUAD* colours = dibinfo->bmiColors;
    for (int i = 0; i < NamedColours; ++i) {
        const COLORREF c = appPalette->GetRGB(i);
        if (ColorTables[i] != -1) {
            RGBQUAD& q = colours[ColorTables[i]];
            q.rgbRed = GetRValue(c);
            q.rgbGreen = GetGValue(c);
            q.rgbBlue = GetBValue(c);
        } else {
            Last1R = GetRValue(c);
            Last1G = GetGValue(c);
            Last1B = GetBValue(c);
        }
    }
    // Step one put the normal digit colour back into its slot.
    if (MaskRequest[kLamp9] == 1) {
        ChangePaletteEntry(1);
        RedrawAll();
    }
}

int MainWindow::ChangePaletteEntry(int f) {
    RGBQUAD& digit = dibinfo->bmiColors[kDigitColour];
    if (f) {
        digit.rgbRed = Last1R;
        digit.rgbGreen = Last1G;
        digit.rgbBlue = Last1B;
        appPalette->Animate(0, kOneMinuteColour);
    } else {
        const COLORREF c = appPalette->GetRGB(0);
        digit.rgbRed = GetRValue(c);
        digit.rgbGreen = GetGValue(c);
        digit.rgbBlue = GetBValue(c);
        appPalette->Animate(0, 0);
    }
    InvalidateRect(hWnd, nullptr, FALSE);
    return 0;
}

void MainWindow::ChangeMask() {
    for (int i = 0; i < Masks; ++i) {
        if (MaskOnOff[i] == MaskRequest[i]) continue;
        MaskOnOff[i] = MaskRequest[i];
        if (MaskOnOff[i])
            MaskOnByNumber(MaskChain, MaskRec[i]);
        else
            MaskOffByNumber(MaskChain, MaskRec[i]);
    }
    UpdateTimerImage();
}

void MainWindow::ChangeMaskByClick(int x, int y, int onoff) {
    if (!MaskChain) return;
    const int n = MaskByPosition(MaskChain, x, y);
    if (onoff)
        MaskOnByNumber(MaskChain, n);
    else
        MaskOffByNumber(MaskChain, n);
    UpdateTimerImage();
}

void MainWindow::DrawPicture(HDC hdc, bool changedOnly, int sx, int sy, int ex, int ey) {
    const int W = dibinfo->bmiHeader.biWidth;
    const int H = dibinfo->bmiHeader.biHeight;
    switch (SizeMode) {
        case 2:
        case 3: {
            const int d = SizeDivisor(SizeMode);
            SetStretchBltMode(hdc, COLORONCOLOR);
            if (changedOnly) ClipToChange(hdc, RECT{0, 0, W / d, H / d}, (W / d) * d, (H / d) * d, sx, sy, ex, ey);
            StretchDIBits(hdc, 0, 0, W / d, H / d, 0, 0, (W / d) * d, (H / d) * d, dibbits, dibinfo, DIB_RGB_COLORS,
                          SRCCOPY);
            break;
        }
        case 4: {
            RECT rc;
            GetClientRect(hWnd, &rc);
            SetStretchBltMode(hdc, COLORONCOLOR);
            if (changedOnly) ClipToChange(hdc, rc, W, H, sx, sy, ex, ey);
            StretchDIBits(hdc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, 0, 0, W, H, dibbits, dibinfo,
                          DIB_RGB_COLORS, SRCCOPY);
            break;
        }
        default:
            if (changedOnly) {
                // Rows are bottom-up in the picture, top-down in the window.
                SetDIBitsToDevice(hdc, sx, H - 1 - ey, static_cast<DWORD>(ex - sx + 1), static_cast<DWORD>(ey - sy + 1),
                                  sx, sy, 0, static_cast<UINT>(H), dibbits, dibinfo, DIB_RGB_COLORS);
            } else {
                SetDIBitsToDevice(hdc, 0, 0, static_cast<DWORD>(W), static_cast<DWORD>(H), 0, 0, 0,
                                  static_cast<UINT>(H), dibbits, dibinfo, DIB_RGB_COLORS);
            }
            break;
    }
}

void MainWindow::UpdateTimerImage() {
    if (!dibinfo) return;  // start-up not that far, or already ended
    int32_t sx, sy, ex, ey;  // as the mask engine gives them: LONG is wider on Windows
    if (!GetUpdateRange(sx, sy, ex, ey)) return;
    // Start the box on a multiple of 8, as byte-aligned drawing likes it.
    sx &= 0xFFF8;
    sy &= 0xFFF8;
    HDC hdc = GetDC(hWnd);
    HPALETTE pal = appPalette->Palette();
    if (pal) SelectPalette(hdc, pal, FALSE);
    DrawPicture(hdc, true, sx, sy, ex, ey);
    ReleaseDC(hWnd, hdc);
    ClearUpdateRange();
}

void MainWindow::RedrawAll() {
    // Message boxes during start-up run message loops before the picture
    // exists; nothing is left to draw after Terminate either.
    if (!dibinfo) return;
    HDC hdc = GetDC(hWnd);
    HPALETTE pal = appPalette->Palette();
    if (pal) SelectPalette(hdc, pal, FALSE);
    DrawPicture(hdc, false, 0, 0, 0, 0);
    ReleaseDC(hWnd, hdc);
}

void MainWindow::Paint() {
    PAINTSTRUCT ps;
    BeginPaint(hWnd, &ps);
    EndPaint(hWnd, &ps);
    RedrawAll();
}

void MainWindow::AdjastSize() {
    if (SizeMode == 4) {
        const RECT rc = FrameFor(640, 400);
        MaxWidth = rc.right - rc.left;
        MaxHeight = rc.bottom - rc.top;
        MinWidth = MaxWidth / kSmallestSizeDivisor;
        MinHeight = MaxHeight / kSmallestSizeDivisor;
        return;
    }
    const RECT rc = FrameFor(640 / SizeDivisor(SizeMode), 400 / SizeDivisor(SizeMode));
    MaxWidth = MinWidth = rc.right - rc.left;
    MaxHeight = MinHeight = rc.bottom - rc.top;

    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    GetWindowPlacement(hWnd, &wp);
    wp.rcNormalPosition.right = wp.rcNormalPosition.left + MaxWidth;
    wp.rcNormalPosition.bottom = wp.rcNormalPosition.top + MaxHeight;
    SetWindowPlacement(hWnd, &wp);
}
