// SPDX-License-Identifier: MIT
#include "testing/fakes.h"

#include <algorithm>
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

uint32_t FakeNotifications::show(const Notice& notice) {
    if (!answer) return 0;
    const uint32_t id = next_++;
    calls.push_back({Call::Kind::Show, id, notice, GetTickCount()});
    return id;
}

void FakeNotifications::close(uint32_t id) { calls.push_back({Call::Kind::Close, id, {}, GetTickCount()}); }

std::vector<uint32_t> FakeNotifications::open() const {
    std::vector<uint32_t> ids;
    for (const Call& c : calls) {
        if (c.kind == Call::Kind::Show)
            ids.push_back(c.id);
        else
            ids.erase(std::remove(ids.begin(), ids.end(), c.id), ids.end());
    }
    return ids;
}

const Notice* FakeNotifications::find(uint32_t id) const {
    for (const Call& c : calls)
        if (c.kind == Call::Kind::Show && c.id == id) return &c.notice;
    return nullptr;
}

bool FakeNotifications::choose(uint32_t id, const std::string& label) {
    const Notice* n = find(id);
    if (!n) return false;
    for (size_t i = 0; i < n->actions.size(); ++i)
        if (n->actions[i] == label)
            return PostMessageA(n->window, n->message, static_cast<WPARAM>(i), static_cast<LPARAM>(id)) != FALSE;
    return false;
}

std::ostream& operator<<(std::ostream& os, const FakeNotifications::Call& c) {
    if (c.kind == FakeNotifications::Call::Kind::Close) return os << "{close " << c.id << " at " << c.tick << "}";
    os << "{show " << c.id << " at " << c.tick << ": " << c.notice.summary << " | " << c.notice.body << " |";
    for (const std::string& a : c.notice.actions) os << " [" << a << "]";
    return os << " urgency " << static_cast<int>(c.notice.urgency) << "}";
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
      notices(std::make_shared<FakeNotifications>()),
      boxes(std::make_shared<RecordingMessageBox>()) {
    SetClockService(clock);
    SetPowerService(power);
    SetSoundService(sound);
    SetPowerOffService(powerOff);
    SetNotificationService(notices);
    SetMessageBoxService(boxes);
    SetProcessExitHook([this](int code) { exitCodes.push_back(code); });
}

FakeServices::~FakeServices() {
    SetClockService(nullptr);
    SetPowerService(nullptr);
    SetSoundService(nullptr);
    SetPowerOffService(nullptr);
    SetNotificationService(nullptr);
    SetMessageBoxService(nullptr);
    SetProcessExitHook(nullptr);
}

}  // namespace layer::testing
