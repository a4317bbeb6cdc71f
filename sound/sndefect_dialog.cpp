// SPDX-License-Identifier: MIT
// The sound effect dialog of SoundEffect and its file chooser.

#include <cstring>
#include <new>

#include "resources/dialog_ids.h"
#include "sound/sndefect.h"

namespace {

using namespace quolbrix::ids::sound;

constexpr int kPathSize = 500;

SoundEffect* ObjectOf(HWND hwnd) { return reinterpret_cast<SoundEffect*>(GetWindowLongPtrA(hwnd, DWLP_USER)); }

void ReadFileBox(HWND hwnd, char* buffer) {
    SendDlgItemMessageA(hwnd, kFile, WM_GETTEXT, kPathSize, reinterpret_cast<LPARAM>(buffer));
    buffer[kPathSize - 1] = '\0';
}

}  // namespace

int SoundEffect::ChangeDialog() {
    SoundFile* backup = new (std::nothrow) SoundFile[SoundNum > 0 ? SoundNum : 1];
    if (!backup) return 0;
    SEDLG_LONG = reinterpret_cast<uintptr_t>(this);
    for (int i = 0; i < SoundNum; ++i) backup[i] = soundSet[i];
    INT_PTR result = DialogBoxParamA(hInstance, "SoundEffect", hWnd, DLGProc, 0);
    saveError = 0;
    if (result != 0) {
        saveError = SaveSoundSetting();
        if (AllStop) PlaySoundA(-1);
    } else {
        for (int i = 0; i < SoundNum; ++i) soundSet[i] = backup[i];
    }
    // The backup shares the names with the table: they must not be freed here.
    for (int i = 0; i < (SoundNum > 0 ? SoundNum : 1); ++i) backup[i].SoundName = nullptr;
    delete[] backup;
    return static_cast<int>(result);
}

void SoundEffect::ChangeCombo(HWND hwnd, SoundEffect* snd, int newn) {
    if (snd->dlgnow != -1) {
        SoundFile& shown = snd->soundSet[snd->dlgnow];
        ReadFileBox(hwnd, shown.FileName);
        shown.SoundOnOff = SendDlgItemMessageA(hwnd, kUse, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    }
    snd->dlgnow = newn;
    SoundFile& next = snd->soundSet[newn];
    SendDlgItemMessageA(hwnd, kFile, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(next.FileName));
    SendDlgItemMessageA(hwnd, kUse, BM_SETCHECK, next.SoundOnOff ? BST_CHECKED : BST_UNCHECKED, 0);
}

INT_PTR CALLBACK SoundEffect::DLGProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
    SoundEffect* snd = ObjectOf(hwnd);
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrA(hwnd, DWLP_USER, static_cast<LONG_PTR>(SEDLG_LONG));
        snd = ObjectOf(hwnd);
        if (!snd) return 1;
        for (int i = 0; i < snd->SoundNum; ++i)
            SendDlgItemMessageA(hwnd, kList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(snd->soundSet[i].SoundName));
        SendDlgItemMessageA(hwnd, kList, CB_SETCURSEL, static_cast<WPARAM>(snd->dlgnow), 0);
        SendDlgItemMessageA(hwnd, kAllStop, BM_SETCHECK, snd->AllStop ? BST_CHECKED : BST_UNCHECKED, 0);
        snd->dlgnow = -1;
        ChangeCombo(hwnd, snd, 0);
        return 1;
    }
    if (msg != WM_COMMAND || !snd) return 0;

    switch (LOWORD(wParam)) {
        case IDCANCEL:
            snd->status = 0;
            EndDialog(hwnd, 0);
            return 1;
        case kSet:
            ChangeCombo(hwnd, snd, snd->dlgnow);
            snd->AllStop = SendDlgItemMessageA(hwnd, kAllStop, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
            snd->status = 1;
            EndDialog(hwnd, 1);
            return 1;
        case kList: {
            LRESULT sel = SendDlgItemMessageA(hwnd, kList, CB_GETCURSEL, 0, 0);
            if (sel != CB_ERR) ChangeCombo(hwnd, snd, static_cast<int>(sel));
            return 1;
        }
        case kBrowse: {
            char file[kPathSize];
            std::memset(file, 0, sizeof file);
            if (GetSoundFilename(hwnd, file))
                SendDlgItemMessageA(hwnd, kFile, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file));
            return 1;
        }
        case kTest: {
            char file[kPathSize] = {};
            ReadFileBox(hwnd, file);
            sndPlaySoundA(file, SND_ASYNC);
            return 0;
        }
        case kStop: sndPlaySoundA(nullptr, SND_ASYNC); return 0;
        default: return 0;
    }
}

int GetSoundFilename(HWND hwnd, char* file) {
    OPENFILENAMEA ofn;
    std::memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    ofn.lpstrFilter = "サウンドファイル\0*.wav\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = kPathSize;
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    return GetOpenFileNameA(&ofn);
}
