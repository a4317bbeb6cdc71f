// SPDX-License-Identifier: MIT
// The event sound table: for each named event a WAV file and an on/off
// switch, plus one switch that silences every event; kept in the profile.
// The sound dialog's members are declared here and implemented in
// sndefect_dialog.cpp.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "platform/win32.h"

// One event's entry.
struct SoundFile {
    char* SoundName = nullptr;  // event name, owned by the SoundEffect that made it
    char FileName[500] = {};  // WAV path; empty for none
    int32_t SoundOnOff = 0;  // 1 on, 0 off

    SoundFile() = default;
    // A copy shares the name with its original; whoever destroys a copy sets
    // its SoundName to null first.
    SoundFile(const SoundFile&) = default;
    SoundFile& operator=(const SoundFile&) = default;
    ~SoundFile() {
        if (SoundName) free(SoundName);
    }
};

// Carries the table being edited from ChangeDialog to the dialog procedure.
// Pointer-sized: the object's address must survive the trip.
extern uintptr_t SEDLG_LONG;

class SoundEffect {
public:
    HINSTANCE hInstance;
    HWND hWnd;
    int32_t SoundNum;
    int32_t AllStop;  // 1: every event sound is disabled
    SoundFile* soundSet;  // SoundNum entries; entry n is event n
    char* ininame;  // owned copy of the profile section
    int32_t dlgnow;
    int32_t status;

    SoundEffect(HINSTANCE hinst, HWND hwnd, const char* ININame, const char* const* SoundNames, int numsound);
    ~SoundEffect();
    SoundEffect(const SoundEffect&) = delete;
    SoundEffect& operator=(const SoundEffect&) = delete;

    // Plays event num once without waiting; a negative num stops any sound.
    void PlaySoundA(int num);
    // The same, repeating until another sound call stops or replaces it.
    void LoopSound(int num);
    int ChangeDialog();
    // Why the last save of the sounds from the dialog failed (the system's
    // error code), or 0 when it did not.
    DWORD SaveError() const { return saveError; }

protected:
    void LoadSoundSetting();
    // 0, or the error code of the first write that failed.
    DWORD SaveSoundSetting();
    static INT_PTR CALLBACK DLGProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static void ChangeCombo(HWND hwnd, SoundEffect* snd, int newn);

private:
    void Play(int num, UINT stopFlags, UINT playFlags);
    DWORD saveError = 0;
};

// Lets the user choose a WAV file into file (500 bytes); non-zero when one
// was chosen. For the sound module's own use.
int GetSoundFilename(HWND hwnd, char* file);
