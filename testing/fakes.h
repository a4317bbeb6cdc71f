// SPDX-License-Identifier: MIT
// Fakes of the layer's services for tests, fuzz targets and benchmarks:
// settable or recording stand-ins for the clock, the power status, the
// power-off request, sounds, the session, message boxes and the file chooser.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/services.h"
#include "platform/win32.h"

namespace layer::testing {

// A settable clock: starts at the given tick count and wall time and moves
// only when told to.
class FakeClock : public ClockService {
public:
    explicit FakeClock(uint64_t startMs = 0, time_t wall = 0) : ms_(startMs), wall_(wall) {}
    uint64_t monotonicMs() override { return ms_; }
    time_t wallTime() override { return wall_; }
    void setMs(uint64_t ms) { ms_ = ms; }
    void advance(uint64_t ms) { ms_ += ms; }
    void setWall(time_t t) { wall_ = t; }

private:
    uint64_t ms_;
    time_t wall_;
};

// A clock that moves on by step milliseconds every time it is read, for
// loops that spin until time has passed.
class SteppingClock : public ClockService {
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

// A settable power status: on mains with no battery life known at first.
class FakePower : public PowerService {
public:
    FakePower() { Set(1, 0xFFFFFFFFu); }
    void Set(BYTE ac, DWORD lifeTime);
    BOOL getStatus(SYSTEM_POWER_STATUS& out) override {
        out = status;
        return TRUE;
    }
    SYSTEM_POWER_STATUS status;
};

// Records every power-off request and answers with answer.
class FakePowerOff : public PowerOffService {
public:
    BOOL requestPowerOff(UINT flags) override {
        requests.push_back(flags);
        if (whileAsking) whileAsking();
        return answer;
    }
    std::vector<UINT> requests;
    BOOL answer = TRUE;
    std::function<void()> whileAsking;  // runs inside the request, as a wait for the answer would
};

struct SoundCall {
    std::string name;  // "<stop>" for a null name
    UINT flags;
    bool operator==(const SoundCall& o) const { return name == o.name && flags == o.flags; }
};
std::ostream& operator<<(std::ostream& os, const SoundCall& c);

// Records every sound asked for; each succeeds.
class RecordingSound : public SoundService {
public:
    BOOL play(const char* name, UINT flags) override {
        calls.push_back({name ? name : "<stop>", flags});
        return TRUE;
    }
    std::vector<SoundCall> calls;
};

// Counts what the core tells it, and ends the session on request as the
// desktop would.
class FakeSessionService : public SessionService {
public:
    void endSessionHandled() override { ++handled; }
    // The desktop is ending (0: shutdown; ENDSESSION_LOGOFF: logout).
    BOOL endSession(LPARAM reason = 0) { return DeliverEndSession(reason); }

    int handled = 0;
};

// Records every message box instead of showing it, and answers IDOK.
class RecordingMessageBox : public MessageBoxService {
public:
    struct Call {
        HWND owner;
        std::string text, caption;
        UINT type;
    };
    int show(HWND owner, const char* text, const char* caption, UINT type) override;
    std::vector<std::string> texts() const;

    std::vector<Call> calls;
    int count = 0;  // every box, also those not kept
    // False: only count (a fuzz target sees millions of boxes).
    bool keep = true;
    // Each box also goes to stderr, for tests whose process ends before they
    // can look at the record.
    bool echo = false;
};

// Answers GetOpenFileNameA with path (answer true) or a cancel, and keeps
// what it was asked.
class FakeFileChooser : public FileChooserService {
public:
    bool chooseOpenFile(HWND owner, const OPENFILENAMEA& ofn, std::string& out) override;

    bool answer = true;
    std::string path;
    int calls = 0;
    std::string filter;  // the record's pairs, each part followed by '|'
    DWORD flags = 0, maxFile = 0;
};

// Records every notice shown and closed, with the tick count of each call;
// the ids count up from 1. choose() does what the desktop does when the
// user presses an action's button: it posts the notice's message.
class FakeNotifications : public NotificationService {
public:
    struct Call {
        enum class Kind { Show, Close } kind;
        uint32_t id;
        Notice notice;  // Show only
        DWORD tick;  // GetTickCount() at the call
    };
    uint32_t show(const Notice& notice) override;
    void close(uint32_t id) override;
    // The notices shown and not closed since.
    std::vector<uint32_t> open() const;
    const Notice* find(uint32_t id) const;
    // Posts the notice's message for its action of that label; false when
    // the notice has none.
    bool choose(uint32_t id, const std::string& label);

    std::vector<Call> calls;
    bool answer = true;  // false: like a desktop without a server (show returns 0)

private:
    uint32_t next_ = 1;
};
std::ostream& operator<<(std::ostream& os, const FakeNotifications::Call& c);

// Installs fresh fakes for the clock, the power status, sounds, power-off,
// notifications and message boxes, records the process exit instead of exiting (an accepted
// power-off ends the session, which would end the process), and puts the
// defaults back at the end.
struct FakeServices {
    FakeServices();
    ~FakeServices();
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<FakePower> power;
    std::shared_ptr<RecordingSound> sound;
    std::shared_ptr<FakePowerOff> powerOff;
    std::shared_ptr<FakeNotifications> notices;
    std::shared_ptr<RecordingMessageBox> boxes;
    std::vector<int> exitCodes;
};

}  // namespace layer::testing
