// SPDX-License-Identifier: MIT
// Helpers for tests of code above the layer: run the message loop without a
// real clock or a toolkit, and reset the layer between tests.
//
// With a FakeClock installed nothing becomes due by itself. Typical use:
//
//   auto clock = std::make_shared<layer::testing::FakeClock>(1000);
//   layer::SetClockService(clock);
//   ... create windows, SetTimer ...
//   clock->advance(200);
//   layer::testing::DispatchPending();        // runs the due WM_TIMER once
//
// or, to run a message loop (GetMessageA, RunModalLoop, WinMain) to its end
// in virtual time:
//
//   layer::testing::SetIdleHandler(layer::testing::AdvanceClockWhenIdle(clock, 60000));
//
// which moves the fake clock to the next due timer whenever the loop would
// sleep, and posts WM_QUIT with kIdleBudgetSpent when the budget is used up
// or nothing could ever arrive, so a test never hangs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/backend.h"
#include "platform/services.h"
#include "platform/win32.h"
#include "testing/fakes.h"

namespace layer::testing {

// Dispatches (TranslateMessage + DispatchMessageA) every message that is
// available now: posted messages, paints, timers that are due. Never blocks
// and never takes WM_QUIT out of the queue. Stops after maxMessages. Returns
// the number dispatched.
int DispatchPending(int maxMessages = 100000);

// True when PostQuitMessage is pending; its code in *code.
bool QuitPending(int* code = nullptr);

// Called instead of sleeping whenever a loop of the layer finds nothing to
// do, with the milliseconds until the next timer (-1: no timer). Null
// restores sleeping (headless: on a condition variable in real time).
void SetIdleHandler(std::function<void(int timeoutMs)> handler);

constexpr int kIdleBudgetSpent = -0x1D1E;
// An idle handler that advances the clock to the next due timer, until
// budgetMs of virtual time have passed in total.
std::function<void(int)> AdvanceClockWhenIdle(std::shared_ptr<FakeClock> clock, uint64_t budgetMs);

// Destroys every window without sending messages and forgets classes,
// timers, queued messages, menus, GDI objects, icons, the end-of-session
// guard and the idle handler; services, backend and exit hook go back to
// their defaults.
void ResetLayer();

// Lets the session end once more in this process: a test whose power-off
// was accepted ended it, and the layer ends a session only once.
void ResetEndOfSession();

// Turns the palette emulation on or off for a scope and puts the previous
// setting back.
class ScopedPaletteEmulation {
public:
    explicit ScopedPaletteEmulation(bool on) : old_(PaletteEmulation()) { SetPaletteEmulation(on); }
    ~ScopedPaletteEmulation() { SetPaletteEmulation(old_); }
    ScopedPaletteEmulation(const ScopedPaletteEmulation&) = delete;
    ScopedPaletteEmulation& operator=(const ScopedPaletteEmulation&) = delete;

private:
    bool old_;
};

// A backend that records what the core tells it. wait() calls the idle
// handler semantics: it returns at once (after running onWait, if set).
class RecordingBackend : public Backend {
public:
    struct Presented {
        HWND hwnd;
        RECT rect;
        std::vector<RECT> parts;  // presentParts: the changed parts of rect
    };
    std::vector<HWND> created, destroyed, activated, moveRequests, resizeRequests;
    std::vector<std::pair<HWND, unsigned>> changes;
    std::vector<Presented> presented, presentedChildren;
    std::vector<std::pair<HWND, POINT>> popups;
    std::vector<MenuOpening> openings;
    std::function<void(int)> onWait;
    int waits = 0, wakes = 0;

    void windowCreated(HWND h) override { created.push_back(h); }
    void windowDestroyed(HWND h) override { destroyed.push_back(h); }
    void windowChanged(HWND h, unsigned c) override { changes.push_back({h, c}); }
    void present(HWND h, const RECT& r) override { presented.push_back({h, r, {}}); }
    void presentParts(HWND h, const RECT& box, const RECT* parts, size_t count) override {
        presented.push_back({h, box, std::vector<RECT>(parts, parts + count)});
    }
    void presentChild(HWND h, const RECT& r) override { presentedChildren.push_back({h, r, {}}); }
    void activate(HWND h) override { activated.push_back(h); }
    void wait(int timeoutMs) override {
        ++waits;
        if (onWait) onWait(timeoutMs);
    }
    void wake() override { ++wakes; }
    void popupSystemMenu(HWND h, POINT p, MenuOpening how) override {
        popups.push_back({h, p});
        openings.push_back(how);
    }
    void startSystemMove(HWND h) override { moveRequests.push_back(h); }
    void startSystemResize(HWND h) override { resizeRequests.push_back(h); }
};

}  // namespace layer::testing
