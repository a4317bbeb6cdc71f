// SPDX-License-Identifier: MIT
// The application palette: the panel's named colours, their defaults, the
// colours in use (kept in the profile) and, on palette displays, a logical
// palette whose entries can be animated. The colour dialog's members are
// declared here and implemented in appaldlg_dialog.cpp.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// One named colour.
struct PaletteSet {
    const char* PaletteName;  // not owned
    unsigned char r;
    unsigned char g;
    unsigned char b;
};

// Carries the palette being edited from ChangeDialog to the dialog
// procedure. Pointer-sized: the object's address must survive the trip.
extern uintptr_t APDLG_LONG;

class AppPalette {
public:
    HINSTANCE hInstance;
    HWND hWnd;
    HPALETTE AppPal;  // null without a palette display
    int32_t HavePalette;
    int32_t PalNum;  // at most 256
    PaletteSet* Default;  // owned, from the creator
    PaletteSet* NowUse;  // owned
    int32_t* Bind;  // owned; what each palette entry shows
    char* ininame;  // owned copy of the profile section, or null
    int32_t dlgnow;
    int32_t status;
    int32_t setting;
    RECT ownrect;
    HBRUSH hbr;
    HBRUSH hbg;
    HBRUSH hbb;

    // palset must come from new[]; the palette owns it from here on.
    AppPalette(HINSTANCE hinst, HWND hwnd, const char* ININame, PaletteSet* palset, int numpal);
    ~AppPalette();
    AppPalette(const AppPalette&) = delete;
    AppPalette& operator=(const AppPalette&) = delete;

    HPALETTE Palette();
    // The colour in use of entry i in the PALETTERGB form.
    COLORREF GetRGB(int i);
    UINT Realize();
    UINT Realize(HDC hdc);
    // Binds palette entry p to named colour n.
    void Animate(int p, int n);
    // Binds palette entry p to a direct colour.
    void Animate(int p, unsigned char r, unsigned char g, unsigned char b);
    void AllSet();
    int ChangeDialog();
    // Why the last save of the colours from the dialog failed (the
    // system's error code), or 0 when it did not.
    DWORD SaveError() const { return saveError; }

protected:
    void LoadPaletteSetting();
    // 0, or the error code of the first write that failed.
    DWORD SavePaletteSetting();
    static INT_PTR CALLBACK DLGProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static void SetScroll(AppPalette* apal, HWND wnd);
    static void DrawColorView(AppPalette* apal, HWND hwndbx);

private:
    // The colour that Bind[i] designates.
    PALETTEENTRY BoundEntry(int i) const;
    DWORD saveError = 0;
};
