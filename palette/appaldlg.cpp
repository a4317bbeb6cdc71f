// SPDX-License-Identifier: MIT
#include "palette/appaldlg.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

uintptr_t APDLG_LONG = 0;

namespace {

// Reads one "%d" the way sscanf does (blanks, optional sign, digits) and
// yields its low 8 bits. Unsigned arithmetic keeps the low bits exact for
// numbers of any length, where sscanf itself would overflow.
bool ScanByte(const char*& p, unsigned char& out) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    uint32_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    if (negative) v = 0u - v;
    out = static_cast<unsigned char>(v & 0xFFu);
    return true;
}

// "%d,%d,%d": the commas must follow the numbers at once; the rest is ignored.
bool ParseColour(const char* text, unsigned char& r, unsigned char& g, unsigned char& b) {
    const char* p = text;
    if (!ScanByte(p, r) || *p++ != ',') return false;
    if (!ScanByte(p, g) || *p++ != ',') return false;
    return ScanByte(p, b);
}

}  // namespace

AppPalette::AppPalette(HINSTANCE hinst, HWND hwnd, const char* ININame, PaletteSet* palset, int numpal)
    : hInstance(hinst),
      hWnd(hwnd),
      AppPal(nullptr),
      HavePalette(0),
      PalNum(0),
      Default(palset),
      NowUse(nullptr),
      Bind(nullptr),
      ininame(ININame ? strdup(ININame) : nullptr),
      dlgnow(0),
      status(0),
      setting(0),
      ownrect{0, 0, 0, 0},
      hbr(nullptr),
      hbg(nullptr),
      hbb(nullptr) {
    if (numpal < 0) numpal = 0;
    PalNum = numpal > 256 ? 256 : numpal;
    NowUse = new PaletteSet[numpal];
    Bind = new int32_t[numpal];
    for (int i = 0; i < numpal; ++i) {
        NowUse[i] = Default[i];
        Bind[i] = i;
    }
    LoadPaletteSetting();
    dlgnow = 0;

    HDC hdc = GetDC(hWnd);
    HavePalette = (GetDeviceCaps(hdc, RASTERCAPS) & RC_PALETTE) ? 1 : 0;
    ReleaseDC(hWnd, hdc);

    if (HavePalette && PalNum > 0) {
        std::vector<unsigned char> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * PalNum);
        LOGPALETTE* lp = reinterpret_cast<LOGPALETTE*>(block.data());
        lp->palVersion = 0x300;
        lp->palNumEntries = static_cast<WORD>(PalNum);
        PALETTEENTRY* entries = lp->palPalEntry;
        for (int i = 0; i < PalNum; ++i) {
            entries[i].peRed = NowUse[i].r;
            entries[i].peGreen = NowUse[i].g;
            entries[i].peBlue = NowUse[i].b;
            entries[i].peFlags = PC_RESERVED;
        }
        AppPal = CreatePalette(lp);
    }
}

AppPalette::~AppPalette() {
    delete[] Default;
    delete[] NowUse;
    delete[] Bind;
    if (AppPal) DeleteObject(AppPal);
    if (ininame) free(ininame);
}

HPALETTE AppPalette::Palette() { return AppPal; }

COLORREF AppPalette::GetRGB(int i) { return PALETTERGB(NowUse[i].r, NowUse[i].g, NowUse[i].b); }

UINT AppPalette::Realize() {
    if (!AppPal) return 0;
    HDC hdc = GetDC(hWnd);
    UINT changed = Realize(hdc);
    ReleaseDC(hWnd, hdc);
    return changed;
}

UINT AppPalette::Realize(HDC hdc) {
    if (!AppPal) return 0;
    HPALETTE old = SelectPalette(hdc, AppPal, FALSE);
    UINT changed = RealizePalette(hdc);
    SelectPalette(hdc, old, FALSE);
    return changed;
}

PALETTEENTRY AppPalette::BoundEntry(int i) const {
    const uint32_t bind = static_cast<uint32_t>(Bind[i]);
    PALETTEENTRY e;
    if ((bind & 0xFF000000u) == 0) {
        const PaletteSet& c = NowUse[bind];
        e.peRed = c.r;
        e.peGreen = c.g;
        e.peBlue = c.b;
    } else {
        e.peRed = static_cast<BYTE>(bind & 0xFF);
        e.peGreen = static_cast<BYTE>((bind >> 8) & 0xFF);
        e.peBlue = static_cast<BYTE>((bind >> 16) & 0xFF);
    }
    e.peFlags = PC_RESERVED;
    return e;
}

void AppPalette::Animate(int p, int n) {
    Bind[p] = n;
    if (AppPal) {
        PALETTEENTRY e = BoundEntry(p);
        AnimatePalette(AppPal, static_cast<UINT>(p), 1, &e);
    }
}

void AppPalette::Animate(int p, unsigned char r, unsigned char g, unsigned char b) {
    Bind[p] =
        static_cast<int32_t>(0xFF000000u | r | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16));
    if (AppPal) {
        PALETTEENTRY e = BoundEntry(p);
        AnimatePalette(AppPal, static_cast<UINT>(p), 1, &e);
    }
}

void AppPalette::AllSet() {
    if (!AppPal) return;
    HDC hdc = GetDC(hWnd);
    HPALETTE old = SelectPalette(hdc, AppPal, FALSE);
    for (int i = 0; i < PalNum; ++i) {
        PALETTEENTRY e = BoundEntry(i);
        AnimatePalette(AppPal, static_cast<UINT>(i), 1, &e);
    }
    SelectPalette(hdc, old, FALSE);
    ReleaseDC(hWnd, hdc);
}

void AppPalette::LoadPaletteSetting() {
    bool incomplete = false;
    for (int i = 0; i < PalNum; ++i) {
        char key[100];
        char value[100];
        snprintf(key, sizeof key, "ApplicationColor(%d)", i);
        GetProfileStringA(ininame, key, "", value, sizeof value);
        unsigned char r, g, b;
        if (ParseColour(value, r, g, b)) {
            NowUse[i].r = r;
            NowUse[i].g = g;
            NowUse[i].b = b;
        } else {
            incomplete = true;
        }
    }
    // A complete set of keys for the next start.
    if (incomplete) SavePaletteSetting();
}

DWORD AppPalette::SavePaletteSetting() {
    DWORD error = 0;
    for (int i = 0; i < PalNum; ++i) {
        char key[100];
        char value[100];
        snprintf(key, sizeof key, "ApplicationColor(%d)", i);
        snprintf(value, sizeof value, "%d,%d,%d", NowUse[i].r, NowUse[i].g, NowUse[i].b);
        if (!WriteProfileStringA(ininame, key, value) && error == 0) error = GetLastError();
    }
    return error;
}
