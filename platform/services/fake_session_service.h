// A session service for tests: counts what the core tells it, and ends the
// session on request as the desktop would.
#pragma once

#include "platform/services.h"

namespace layer {

class FakeSessionService : public SessionService {
public:
    void endSessionHandled() override { ++handled; }
    // The desktop is ending (0: shutdown; ENDSESSION_LOGOFF: logout).
    BOOL endSession(LPARAM reason = 0) { return DeliverEndSession(reason); }

    int handled = 0;
};

}  // namespace layer
