// SPDX-License-Identifier: MIT
#include "testing/layer.h"

#include "platform/core/core_state.h"
#include "platform/core/profile_internal.h"

namespace layer::testing {

int DispatchPending(int maxMessages) {
    int n = 0;
    MSG m;
    while (n < maxMessages && core::TakeAvailableMessage(m)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
        ++n;
    }
    return n;
}

bool QuitPending(int* code) { return core::QuitPending(code); }

void SetIdleHandler(std::function<void(int)> handler) { core::SetIdleHook(std::move(handler)); }

std::function<void(int)> AdvanceClockWhenIdle(std::shared_ptr<FakeClock> clock, uint64_t budgetMs) {
    auto spent = std::make_shared<uint64_t>(0);
    return [clock, budgetMs, spent](int timeoutMs) {
        if (timeoutMs < 0 || *spent + static_cast<uint64_t>(timeoutMs) > budgetMs) {
            PostQuitMessage(kIdleBudgetSpent);
            return;
        }
        clock->advance(static_cast<uint64_t>(timeoutMs));
        *spent += static_cast<uint64_t>(timeoutMs);
    };
}

void ResetEndOfSession() { core::ResetSession(); }

void ResetLayer() {
    core::ResetMenus();
    core::ResetWindows();
    core::ResetMessages();
    core::ResetGdi();
    core::ResetSession();
    profile::InjectWriteFault(profile::WriteFault::None);
    SetBackend(nullptr);
    SetClockService(nullptr);
    SetPowerService(nullptr);
    SetSoundService(nullptr);
    SetPowerOffService(nullptr);
    SetSessionService(nullptr);
    SetMessageBoxService(nullptr);
    SetFileChooserService(nullptr);
    SetNotificationService(nullptr);
}

}  // namespace layer::testing
