// Fakes of the layer's services for tests.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/services.h"

namespace layer::testing {

// A settable clock for tests: starts at the given tick count and wall time
// and moves only when told to.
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

// A session service that counts what the core tells it, and ends the session
// on request as the desktop would.
class FakeSessionService : public SessionService {
public:
    void endSessionHandled() override { ++handled; }
    // The desktop is ending (0: shutdown; ENDSESSION_LOGOFF: logout).
    BOOL endSession(LPARAM reason = 0) { return DeliverEndSession(reason); }

    int handled = 0;
};

}  // namespace layer::testing
