#include "testing/fakes.h"

#include <cstdio>
#include <cstring>

namespace layer::testing {

void FakePower::Set(BYTE ac, DWORD lifeTime) {
    status = {};
    status.ACLineStatus = ac;
    status.BatteryFlag = 255;
    status.BatteryLifePercent = 255;
    status.BatteryLifeTime = lifeTime;
    status.BatteryFullLifeTime = 0xFFFFFFFFu;
}

std::ostream& operator<<(std::ostream& os, const SoundCall& c) { return os << "{" << c.name << ", " << c.flags << "}"; }

int RecordingMessageBox::show(HWND owner, const char* text, const char* caption, UINT type) {
    ++count;
    if (keep) calls.push_back({owner, text ? text : "", caption ? caption : "", type});
    if (echo) {
        const char* shown = !owner ? "-" : IsWindowVisible(owner) ? "shown" : "hidden";
        std::fprintf(stderr, "[box %s|%s|owner %s]\n", caption ? caption : "", text ? text : "", shown);
    }
    return IDOK;
}

std::vector<std::string> RecordingMessageBox::texts() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.text);
    return out;
}

bool FakeFileChooser::chooseOpenFile(HWND, const OPENFILENAMEA& ofn, std::string& out) {
    ++calls;
    filter.clear();
    for (const char* p = ofn.lpstrFilter; p && *p; p += std::strlen(p) + 1) filter += std::string(p) + "|";
    flags = ofn.Flags;
    maxFile = ofn.nMaxFile;
    out = path;
    return answer;
}

FakeServices::FakeServices()
    : clock(std::make_shared<FakeClock>(1000, 0)),
      power(std::make_shared<FakePower>()),
      sound(std::make_shared<RecordingSound>()),
      powerOff(std::make_shared<FakePowerOff>()),
      boxes(std::make_shared<RecordingMessageBox>()) {
    SetClockService(clock);
    SetPowerService(power);
    SetSoundService(sound);
    SetPowerOffService(powerOff);
    SetMessageBoxService(boxes);
    SetProcessExitHook([this](int code) { exitCodes.push_back(code); });
}

FakeServices::~FakeServices() {
    SetClockService(nullptr);
    SetPowerService(nullptr);
    SetSoundService(nullptr);
    SetPowerOffService(nullptr);
    SetMessageBoxService(nullptr);
    SetProcessExitHook(nullptr);
}

}  // namespace layer::testing
