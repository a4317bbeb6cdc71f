// SPDX-License-Identifier: MIT
// layer-demo: a 320 x 200 window drawn from an 8-bit picture. A click with
// the left or right button swaps its colours; a lamp in the corner blinks on
// a timer; the system menu (F10, Shift+F10, the Menu key, Alt+Space or the
// middle button) has an added item that shows a message box.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win32.h"

namespace {

// Keeps one 8-bit picture in globals and copies it whole to the window. Clicks and the timer
// change the state, then rebuild and draw the picture through Redraw. WM_PAINT only copies what
// was built last, so BuildPicture has to run before the first paint. WinMain sets up the window
// and its system menu, then pumps messages until the window is destroyed.
constexpr int kWidth = 320;
constexpr int kHeight = 200;
// Stays below 0xF000, where the system's own SC_ commands begin, with the low four bits clear
// because Windows uses those itself in WM_SYSCOMMAND.
constexpr UINT kAboutCommand = 0xE000;
constexpr UINT_PTR kBlinkTimer = 1;

// Laid out as a BITMAPINFO with a full colour table, which Info() relies on for its cast: the
// header must stay first, with the colours straight after it.
struct Picture {
    BITMAPINFOHEADER header{};
    RGBQUAD colors[256]{};
};

Picture g_picture;
std::vector<uint8_t> g_bits(size_t(kWidth) * kHeight);  // rows of 320 bytes: no padding needed
bool g_swapped = false;
bool g_lamp = true;
int g_clicks = 0;

void BuildPicture() {
    g_picture.header.biSize = sizeof(BITMAPINFOHEADER);
    g_picture.header.biWidth = kWidth;
    g_picture.header.biHeight = kHeight;  // bottom-up
    g_picture.header.biPlanes = 1;
    g_picture.header.biBitCount = 8;
    g_picture.header.biCompression = BI_RGB;
    g_picture.header.biClrUsed = 256;
    // RGBQUAD lists blue, green, red, so swapping exchanges blue and red: entry 100 is {100, 33,
    // 90} normally and {90, 33, 100} when swapped.
    for (int i = 0; i < 200; ++i) {
        BYTE v = BYTE(i);
        g_picture.colors[i] = g_swapped ? RGBQUAD{BYTE(40 + v / 2), BYTE(v / 3), BYTE(v), 0}
                                        : RGBQUAD{BYTE(v), BYTE(v / 3), BYTE(40 + v / 2), 0};
    }
    g_picture.colors[250] = RGBQUAD{0, 102, 255, 0};  // lit lamp: orange
    g_picture.colors[251] = RGBQUAD{0, 20, 60, 0};  // unlit lamp
    g_picture.colors[252] = g_swapped ? RGBQUAD{255, 255, 0, 0} : RGBQUAD{0, 255, 255, 0};  // the square
    g_picture.colors[253] = RGBQUAD{255, 255, 255, 0};  // click marks
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = &g_bits[size_t(kHeight - 1 - y) * kWidth];  // y counts from the top
        for (int x = 0; x < kWidth; ++x) {
            // The largest x + y is 518, giving 198, so the diagonal gradient never reaches the
            // fixed colours from 250 up.
            uint8_t c = uint8_t((x + y) * 199 / (kWidth + kHeight));
            if (x >= 110 && x < 210 && y >= 50 && y < 150) c = 252;
            if (x >= 280 && x < 304 && y >= 16 && y < 40) c = g_lamp ? 250 : 251;
            // One mark per click, 7 pixels wide at a pitch of 10: three clicks fill x 16-22, 26-32
            // and 36-42. The 28th click empties the row, which keeps the marks inside the window.
            if (y >= 176 && y < 188 && x >= 16 && x < 16 + 10 * (g_clicks % 28) && (x - 16) % 10 < 7) c = 253;
            row[x] = c;
        }
    }
}

const BITMAPINFO* Info() { return reinterpret_cast<const BITMAPINFO*>(&g_picture); }

void Draw(HDC dc) {
    SetDIBitsToDevice(dc, 0, 0, kWidth, kHeight, 0, 0, 0, kHeight, g_bits.data(), Info(), DIB_RGB_COLORS);
}

void Redraw(HWND hwnd) {
    BuildPicture();
    HDC dc = GetDC(hwnd);
    Draw(dc);  // on the screen at once
    ReleaseDC(hwnd, dc);
}

LRESULT DemoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE: SetTimer(hwnd, kBlinkTimer, 500, nullptr); return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint validates the update region; without it WM_PAINT would keep coming.
            HDC dc = BeginPaint(hwnd, &ps);
            Draw(dc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            g_swapped = !g_swapped;
            ++g_clicks;
            Redraw(hwnd);
            return 0;
        case WM_TIMER:
            g_lamp = !g_lamp;
            Redraw(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            if (wParam == kAboutCommand) {
                MessageBoxA(hwnd, "層を通して作った小さな窓です。\nThe lamp keeps blinking behind this box.",
                            "layer-demo", MB_OK | MB_ICONINFORMATION);
                return 0;
            }
            // Other system commands, such as move and close, must reach DefWindowProcA to work.
            break;
        case WM_DESTROY:
            KillTimer(hwnd, kBlinkTimer);
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCmd) {
    BuildPicture();
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = DemoProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "LayerDemo";
    if (!RegisterClassA(&wc)) return 1;

    // The window size is grown from the client size so that the client area comes out at 320 x
    // 200. Left and top may turn negative, hence the subtractions below.
    RECT r{0, 0, kWidth, kHeight};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND hwnd = CreateWindowExA(0, "LayerDemo", "レイヤーデモ", WS_OVERLAPPEDWINDOW, 40, 40, r.right - r.left,
                                r.bottom - r.top, nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 1;
    // FALSE gives this window's own copy of the menu to edit; TRUE would reset it.
    HMENU sys = GetSystemMenu(hwnd, FALSE);
    DeleteMenu(sys, SC_MAXIMIZE, MF_BYCOMMAND);
    InsertMenuA(sys, 0, MF_BYPOSITION | MF_STRING, kAboutCommand, "デモについて");
    InsertMenuA(sys, 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    DrawMenuBar(hwnd);
    ShowWindow(hwnd, showCmd);
    UpdateWindow(hwnd);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return int(msg.wParam);
}
