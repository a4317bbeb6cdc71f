// SPDX-License-Identifier: MIT
#include "sound/sndefect.h"

#include <cstdio>
#include <cstring>

uintptr_t SEDLG_LONG = 0;

SoundEffect::SoundEffect(HINSTANCE hinst, HWND hwnd, const char* ININame, const char* const* SoundNames, int numsound)
    : hInstance(hinst),
      hWnd(hwnd),
      SoundNum(numsound < 0 ? 0 : numsound),
      AllStop(0),
      soundSet(nullptr),
      ininame(ININame ? strdup(ININame) : nullptr),
      dlgnow(0),
      status(0) {
    soundSet = new SoundFile[SoundNum];
    for (int n = 0; n < SoundNum; ++n) soundSet[n].SoundName = strdup(SoundNames[n] ? SoundNames[n] : "");
    LoadSoundSetting();
    dlgnow = 0;
}

SoundEffect::~SoundEffect() {
    for (int n = 0; n < SoundNum; ++n) {
        free(soundSet[n].SoundName);
        soundSet[n].SoundName = nullptr;
    }
    delete[] soundSet;
    free(ininame);
}

void SoundEffect::LoadSoundSetting() {
    bool writeBack = false;
    char key[100];
    char value[500];
    for (int n = 0; n < SoundNum; ++n) {
        snprintf(key, sizeof key, "ApplicationSound(%d)", n);
        GetProfileStringA(ininame, key, "", value, sizeof value);
        SoundFile& entry = soundSet[n];
        if (value[0] == '\0') {
            entry.FileName[0] = '\0';
            entry.SoundOnOff = 0;
            writeBack = true;
        } else {
            snprintf(entry.FileName, sizeof entry.FileName, "%s", value + 1);
            entry.SoundOnOff = (value[0] == '1') ? 1 : 0;
        }
    }
    GetProfileStringA(ininame, "AllSoundDisable", "Off", value, sizeof value);
    AllStop = (strcmp(value, "On") == 0) ? 1 : 0;
    if (writeBack) SaveSoundSetting();
}

DWORD SoundEffect::SaveSoundSetting() {
    DWORD error = 0;
    auto put = [&](const char* k, const char* v) {
        if (!WriteProfileStringA(ininame, k, v) && error == 0) error = GetLastError();
    };
    char key[100];
    char value[1 + sizeof(SoundFile::FileName)];
    for (int n = 0; n < SoundNum; ++n) {
        const SoundFile& entry = soundSet[n];
        snprintf(key, sizeof key, "ApplicationSound(%d)", n);
        snprintf(value, sizeof value, "%c%s", entry.SoundOnOff ? '1' : '0', entry.FileName);
        put(key, value);
    }
    put("AllSoundDisable", AllStop ? "On" : "Off");
    return error;
}

void SoundEffect::Play(int num, UINT stopFlags, UINT playFlags) {
    if (num >= SoundNum) return;
    if (num < 0) {
        sndPlaySoundA(nullptr, stopFlags);
        return;
    }
    if (AllStop) return;
    const SoundFile& entry = soundSet[num];
    if (!entry.SoundOnOff || entry.FileName[0] == '\0') return;
    sndPlaySoundA(entry.FileName, playFlags);
}

void SoundEffect::PlaySoundA(int num) { Play(num, SND_ASYNC, SND_ASYNC | SND_NODEFAULT); }

void SoundEffect::LoopSound(int num) { Play(num, SND_ASYNC | SND_LOOP, SND_ASYNC | SND_NODEFAULT | SND_LOOP); }
