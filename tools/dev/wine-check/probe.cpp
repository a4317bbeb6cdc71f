// SPDX-License-Identifier: MIT
// A small Windows program the outside check runs beside the Windows build
// under Wine, to read what only the API can tell:
//
//   probe units                 dialog base units: GetDialogBaseUnits, and
//                               MapDialogRect in a template without a font
//                               and in one with the setup dialog's font
//   probe client TITLE          client rectangle of the top-level window
//                               TITLE in screen coordinates: x y w h
//   probe item TITLE ID         screen rectangle of the control ID of the
//                               top-level window TITLE: x y w h
//   probe post TITLE MSG WPARAM posts a message to window TITLE
//   probe tabs TITLE            the dialog's tab order from its first tab
//                               stop: control ids, one per line
//
// Titles are UTF-8.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

namespace {

// An in-memory DIALOG template with no controls, optionally with a font.
std::vector<WORD> Template(const wchar_t* font, WORD points) {
    std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    DLGTEMPLATE* d = reinterpret_cast<DLGTEMPLATE*>(t.data());
    d->style = WS_POPUP | WS_CAPTION | (font ? DS_SETFONT : 0);
    d->cx = 100;
    d->cy = 100;
    t.push_back(0);  // no menu
    t.push_back(0);  // standard class
    t.push_back(0);  // no title
    if (font) {
        t.push_back(points);
        for (const wchar_t* p = font; *p; ++p) t.push_back(static_cast<WORD>(*p));
        t.push_back(0);
    }
    return t;
}

INT_PTR CALLBACK Quiet(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

void Units(const char* label, const wchar_t* font, WORD points) {
    std::vector<WORD> t = Template(font, points);
    HWND dlg = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(t.data()), nullptr,
                                          Quiet, 0);
    if (!dlg) {
        std::printf("%s failed\n", label);
        return;
    }
    RECT r{0, 0, 4, 8};
    MapDialogRect(dlg, &r);
    std::printf("%s %ld %ld\n", label, r.right, r.bottom);
    DestroyWindow(dlg);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc >= 2 && std::wcscmp(argv[1], L"units") == 0) {
        LONG u = GetDialogBaseUnits();
        std::printf("GetDialogBaseUnits %d %d\n", LOWORD(u), HIWORD(u));
        Units("nofont", nullptr, 0);
        Units("setupfont", L"\xFF2D\xFF33 \xFF30\x30B4\x30B7\x30C3\x30AF", 9);
        return 0;
    }
    if (argc >= 3 && std::wcscmp(argv[1], L"client") == 0) {
        HWND h = FindWindowW(nullptr, argv[2]);
        if (!h) return 1;
        RECT r;
        GetClientRect(h, &r);
        POINT p{0, 0};
        ClientToScreen(h, &p);
        std::printf("%ld %ld %ld %ld\n", p.x, p.y, r.right, r.bottom);
        return 0;
    }
    if (argc >= 4 && std::wcscmp(argv[1], L"item") == 0) {
        HWND h = FindWindowW(nullptr, argv[2]);
        HWND item = h ? GetDlgItem(h, static_cast<int>(std::wcstol(argv[3], nullptr, 0))) : nullptr;
        RECT r;
        if (!item || !IsWindowVisible(item) || !GetWindowRect(item, &r)) return 1;
        std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        return 0;
    }
    if (argc >= 5 && std::wcscmp(argv[1], L"post") == 0) {
        HWND h = FindWindowW(nullptr, argv[2]);
        if (!h) return 1;
        PostMessageW(h, static_cast<UINT>(std::wcstoul(argv[3], nullptr, 0)),
                     static_cast<WPARAM>(std::wcstoul(argv[4], nullptr, 0)), 0);
        return 0;
    }
    if (argc >= 3 && std::wcscmp(argv[1], L"tabs") == 0) {
        HWND h = FindWindowW(nullptr, argv[2]);
        if (!h) return 1;
        HWND first = GetNextDlgTabItem(h, nullptr, FALSE);
        HWND c = first;
        for (int i = 0; c && i < 64; ++i) {
            std::printf("%d\n", GetDlgCtrlID(c));
            c = GetNextDlgTabItem(h, c, FALSE);
            if (c == first) break;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: probe units | client TITLE | item TITLE ID | post TITLE MSG WPARAM | tabs TITLE\n");
    return 2;
}
