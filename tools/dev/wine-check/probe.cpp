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
//   probe window TITLE          window rectangle: x y w h
//   probe visible TITLE         succeeds when the window is visible
//                               (IsWindowVisible)
//   probe items TITLE           every visible control of the window: id
//                               class x y w h (in its client area), one a line
//   probe texts TITLE           every control's id and text, one a line
//   probe focus TITLE ID [S]    waits up to S seconds (default 10) until
//                               control ID (0: the window itself) of TITLE's
//                               thread has the keyboard focus; fails if not
//   probe size TITLE CW CH      gives the window a client area of CW x CH
//   probe power                 GetSystemPowerStatus: AC line, battery
//                               flag, percent, life time, full life time
//   probe box                   the first message box up (a visible dialog
//                               of this desktop with an OK button): its
//                               caption, then its texts, one a line
//   probe edit                  what an edit does with its caret and
//                               selection on WM_SETTEXT: "same a b" and
//                               "other a b" after selecting all and setting
//                               the same or another text (EM_GETSEL)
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

// UTF-8 on standard output, whatever the console's code page.
void PrintWide(const wchar_t* text) {
    char buf[2048];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buf, sizeof buf, nullptr, nullptr);
    std::fputs(n > 0 ? buf : "", stdout);
}

struct Found {
    HWND parent;
    std::vector<HWND> children;
};

BOOL CALLBACK Collect(HWND h, LPARAM lp) {
    Found* f = reinterpret_cast<Found*>(lp);
    if (GetParent(h) == f->parent) f->children.push_back(h);
    return TRUE;
}

std::vector<HWND> Children(HWND h) {
    Found f{h, {}};
    EnumChildWindows(h, Collect, reinterpret_cast<LPARAM>(&f));
    return f.children;
}

void Edit() {
    HWND e = CreateWindowExW(0, L"EDIT", L"255", WS_POPUP | WS_BORDER, 0, 0, 100, 20, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    const wchar_t* texts[2] = {L"255", L"12"};
    const char* labels[2] = {"same", "other"};
    for (int i = 0; i < 2; ++i) {
        SendMessageW(e, EM_SETSEL, 0, -1);
        SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(texts[i]));
        DWORD a = 0, b = 0;
        SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        std::printf("%s %lu %lu\n", labels[i], a, b);
    }
    DestroyWindow(e);
}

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
    if (argc >= 3 && std::wcscmp(argv[1], L"visible") == 0) {
        HWND h = FindWindowW(nullptr, argv[2]);
        return h && IsWindowVisible(h) ? 0 : 1;
    }
    if (argc >= 3 && std::wcscmp(argv[1], L"window") == 0) {
        HWND h = FindWindowW(nullptr, argv[2]);
        RECT r;
        if (!h || !GetWindowRect(h, &r)) return 1;
        std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        return 0;
    }
    if (argc >= 3 && (std::wcscmp(argv[1], L"items") == 0 || std::wcscmp(argv[1], L"texts") == 0)) {
        HWND h = FindWindowW(nullptr, argv[2]);
        if (!h) return 1;
        const bool texts = argv[1][0] == L't';
        for (HWND c : Children(h)) {
            if (!IsWindowVisible(c)) continue;
            if (texts) {
                // WM_GETTEXT: GetWindowText of another process's edit
                // gives its window name, not its text.
                wchar_t text[1024] = {};
                SendMessageW(c, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
                std::printf("%d ", GetDlgCtrlID(c));
                PrintWide(text);
                std::printf("\n");
                continue;
            }
            wchar_t cls[64] = {};
            GetClassNameW(c, cls, 64);
            RECT r;
            GetWindowRect(c, &r);
            MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&r), 2);
            std::printf("%d ", GetDlgCtrlID(c));
            PrintWide(cls);
            std::printf(" %ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
        return 0;
    }
    if (argc >= 4 && std::wcscmp(argv[1], L"focus") == 0) {
        const int id = static_cast<int>(std::wcstol(argv[3], nullptr, 0));
        const DWORD limit = (argc >= 5 ? std::wcstoul(argv[4], nullptr, 0) : 10) * 1000;
        const DWORD start = GetTickCount();
        do {
            HWND h = FindWindowW(nullptr, argv[2]);
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            if (h && GetGUIThreadInfo(GetWindowThreadProcessId(h, nullptr), &info) && info.hwndFocus &&
                (id == 0 ? info.hwndFocus == h : info.hwndFocus == GetDlgItem(h, id)))
                return 0;
            Sleep(50);
        } while (GetTickCount() - start < limit);
        return 1;
    }
    if (argc >= 5 && std::wcscmp(argv[1], L"size") == 0) {
        HWND h = FindWindowW(nullptr, argv[2]);
        if (!h) return 1;
        RECT r{0, 0, static_cast<LONG>(std::wcstol(argv[3], nullptr, 0)),
               static_cast<LONG>(std::wcstol(argv[4], nullptr, 0))};
        AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE)));
        return SetWindowPos(h, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)
                   ? 0
                   : 1;
    }
    if (argc >= 2 && std::wcscmp(argv[1], L"power") == 0) {
        SYSTEM_POWER_STATUS s{};
        if (!GetSystemPowerStatus(&s)) return 1;
        std::printf("%d %d %d %ld %ld\n", s.ACLineStatus, s.BatteryFlag, s.BatteryLifePercent,
                    static_cast<long>(s.BatteryLifeTime), static_cast<long>(s.BatteryFullLifeTime));
        return 0;
    }
    if (argc >= 2 && std::wcscmp(argv[1], L"box") == 0) {
        HWND box = nullptr;
        while ((box = FindWindowExW(nullptr, box, L"#32770", nullptr)))
            if (IsWindowVisible(box) && GetDlgItem(box, IDOK)) break;
        if (!box) return 1;
        wchar_t text[1024] = {};
        GetWindowTextW(box, text, 1024);
        PrintWide(text);
        std::printf("\n");
        for (HWND c : Children(box)) {
            wchar_t cls[64] = {};
            GetClassNameW(c, cls, 64);
            if (_wcsicmp(cls, L"Static") != 0 || !GetWindowTextW(c, text, 1024)) continue;
            PrintWide(text);
            std::printf("\n");
        }
        return 0;
    }
    if (argc >= 2 && std::wcscmp(argv[1], L"edit") == 0) {
        Edit();
        return 0;
    }
    std::fprintf(stderr,
                 "usage: probe units | client TITLE | window TITLE | visible TITLE | item TITLE ID | items TITLE | "
                 "texts TITLE | "
                 "post TITLE MSG WPARAM | tabs TITLE | focus TITLE ID [S] | size TITLE CW CH | power | box | edit\n");
    return 2;
}
