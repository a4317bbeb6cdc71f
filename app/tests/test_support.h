// Fakes and helpers shared by the gadget's tests: a temporary WIN.INI, and
// recording or settable stand-ins for the layer's outside-world services.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/services.h"
#include "platform/win32.h"
#include "testing/fakes.h"

namespace testsupport {

inline const char kSection[] = "QuolbrixWindows";

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quolbrix-test-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) ADD_FAILURE() << "mkdtemp failed";
        path_ = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Points the profile functions at an empty WIN.INI of its own.
class ScopedIni {
public:
    ScopedIni() : file_(dir_.path() / "WIN.INI") {
        const char* old = getenv("QUOLBRIX_WININI");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        setenv("QUOLBRIX_WININI", file_.c_str(), 1);
    }
    ~ScopedIni() {
        if (hadOld_)
            setenv("QUOLBRIX_WININI", old_.c_str(), 1);
        else
            unsetenv("QUOLBRIX_WININI");
    }
    ScopedIni(const ScopedIni&) = delete;
    ScopedIni& operator=(const ScopedIni&) = delete;

    void Set(const std::string& key, const std::string& value) {
        WriteProfileStringA(kSection, key.c_str(), value.c_str());
    }
    // The stored value, or "<absent>".
    std::string Get(const std::string& key) const {
        char buf[1200];
        GetProfileStringA(kSection, key.c_str(), "<absent>", buf, sizeof buf);
        return buf;
    }
    const std::filesystem::path& file() const { return file_; }

private:
    TempDir dir_;
    std::filesystem::path file_;
    std::string old_;
    bool hadOld_ = false;
};

struct SoundCall {
    std::string name;  // "<stop>" for a null name
    UINT flags;
    bool operator==(const SoundCall& o) const { return name == o.name && flags == o.flags; }
};
inline std::ostream& operator<<(std::ostream& os, const SoundCall& c) {
    return os << "{" << c.name << ", " << c.flags << "}";
}

class RecordingSound : public layer::SoundService {
public:
    BOOL play(const char* name, UINT flags) override {
        calls.push_back({name ? name : "<stop>", flags});
        return TRUE;
    }
    std::vector<SoundCall> calls;
};

class FakePower : public layer::PowerService {
public:
    FakePower() { Set(1, 0xFFFFFFFFu); }
    void Set(BYTE ac, DWORD lifeTime) {
        status = {};
        status.ACLineStatus = ac;
        status.BatteryFlag = 255;
        status.BatteryLifePercent = 255;
        status.BatteryLifeTime = lifeTime;
        status.BatteryFullLifeTime = 0xFFFFFFFFu;
    }
    BOOL getStatus(SYSTEM_POWER_STATUS& out) override {
        out = status;
        return TRUE;
    }
    SYSTEM_POWER_STATUS status;
};

class FakePowerOff : public layer::PowerOffService {
public:
    BOOL requestPowerOff(UINT flags) override {
        requests.push_back(flags);
        return answer;
    }
    std::vector<UINT> requests;
    BOOL answer = TRUE;  // FALSE: the system refuses
};

struct BoxCall {
    std::string text;
    std::string caption;
};

class RecordingMessageBox : public layer::MessageBoxService {
public:
    int show(HWND hwnd, const char* text, const char* caption, UINT) override {
        calls.push_back({text ? text : "", caption ? caption : ""});
        if (echo) {
            const char* owner = !hwnd ? "-" : IsWindowVisible(hwnd) ? "shown" : "hidden";
            fprintf(stderr, "[box %s|%s|owner %s]\n", caption ? caption : "", text ? text : "", owner);
        }
        return IDOK;
    }
    std::vector<BoxCall> calls;
    // Each box also goes to stderr, for tests whose process ends before they
    // can look at the record.
    bool echo = false;
};

// A clock that moves on by step milliseconds every time it is read, for
// loops that spin until time has passed.
class SteppingClock : public layer::ClockService {
public:
    SteppingClock(uint64_t start, uint64_t step) : ms_(start), step_(step) {}
    uint64_t monotonicMs() override {
        const uint64_t now = ms_;
        ms_ += step_;
        return now;
    }
    time_t wallTime() override { return 0; }

private:
    uint64_t ms_;
    uint64_t step_;
};

// Installs fresh fakes for every service the gadget uses and puts the
// defaults back at the end.
struct FakeServices {
    FakeServices()
        : clock(std::make_shared<layer::testing::FakeClock>(1000, 0)),
          power(std::make_shared<FakePower>()),
          sound(std::make_shared<RecordingSound>()),
          powerOff(std::make_shared<FakePowerOff>()),
          boxes(std::make_shared<RecordingMessageBox>()) {
        layer::SetClockService(clock);
        layer::SetPowerService(power);
        layer::SetSoundService(sound);
        layer::SetPowerOffService(powerOff);
        layer::SetMessageBoxService(boxes);
        // An accepted power-off ends the session, which would end the process.
        layer::SetProcessExitHook([this](int code) { exitCodes.push_back(code); });
    }
    ~FakeServices() {
        layer::SetClockService(nullptr);
        layer::SetPowerService(nullptr);
        layer::SetSoundService(nullptr);
        layer::SetPowerOffService(nullptr);
        layer::SetMessageBoxService(nullptr);
        layer::SetProcessExitHook(nullptr);
    }
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

    std::shared_ptr<layer::testing::FakeClock> clock;
    std::shared_ptr<FakePower> power;
    std::shared_ptr<RecordingSound> sound;
    std::shared_ptr<FakePowerOff> powerOff;
    std::shared_ptr<RecordingMessageBox> boxes;
    std::vector<int> exitCodes;
};

}  // namespace testsupport
