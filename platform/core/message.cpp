// SPDX-License-Identifier: MIT
// The message queue, timers and the message loop.
//
// Retrieval order, as on the platform: posted messages, then WM_QUIT once
// PostQuitMessage was called, then WM_PAINT for a visible window with an
// invalid region, then WM_TIMER for a due timer. Paint and timer messages
// are made when they are retrieved, so at most one of each per window or
// timer is ever waiting.
#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/core/core_state.h"
#include "platform/core/profile_internal.h"
#include "platform/services.h"

namespace layer::core {
namespace {

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT period;
    TIMERPROC proc;
    uint64_t due;
    uint64_t seq;
};

struct MessageState {
    std::mutex mutex;  // guards posted, quit, quitCode, woken
    std::condition_variable cv;
    std::deque<MSG> posted;
    bool quit = false;
    int quitCode = 0;
    bool woken = false;

    std::vector<Timer> timers;
    uint64_t seq = 0;
    UINT_PTR nextThreadTimer = 0x7F00;
    std::function<void(int)> idle;
};

MessageState& M() {
    static MessageState s;
    return s;
}

std::atomic<std::thread::id> g_guiThread{};
bool g_shift = false;

bool OnGuiThread() {
    std::thread::id none{};
    std::thread::id me = std::this_thread::get_id();
    g_guiThread.compare_exchange_strong(none, me);
    return g_guiThread.load() == me;
}

bool InRange(UINT msg, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi); }

bool ForWindow(HWND msgHwnd, HWND filter) {
    if (!filter) return true;
    if (filter == reinterpret_cast<HWND>(-1)) return msgHwnd == nullptr;
    for (Window* w = Lookup(msgHwnd); w; w = w->isChild() ? Lookup(w->parent) : nullptr)
        if (w->handle == filter) return true;
    return false;
}

enum class Got { None, Message, Quit, Interrupted };

Got Fetch(MSG& out, HWND filter, UINT lo, UINT hi, bool remove, bool allowQuit) {
    profile::EndTurn();
    {
        std::lock_guard<std::mutex> lock(M().mutex);
        for (auto it = M().posted.begin(); it != M().posted.end(); ++it) {
            if (!InRange(it->message, lo, hi)) continue;
            if (filter && !ForWindow(it->hwnd, filter)) continue;
            out = *it;
            if (remove) M().posted.erase(it);
            return Got::Message;
        }
        if (allowQuit && M().quit) {
            out = MSG{};
            out.message = WM_QUIT;
            out.wParam = static_cast<WPARAM>(M().quitCode);
            out.time = GetTickCount();
            if (remove) M().quit = false;
            return Got::Quit;
        }
    }
    if (InRange(WM_PAINT, lo, hi) && AnyWindowInvalid()) {
        for (HWND h : AllWindows()) {
            Window* w = Lookup(h);
            if (!w || !w->invalid || !IsWindowVisible(h) || IsIconic(TopLevelOf(h)) || !ForWindow(h, filter)) continue;
            out = MSG{};
            out.hwnd = h;
            out.message = WM_PAINT;
            out.time = GetTickCount();
            return Got::Message;
        }
    }
    if (InRange(WM_TIMER, lo, hi) && !M().timers.empty()) {
        uint64_t now = Clock().monotonicMs();
        Timer* best = nullptr;
        for (Timer& t : M().timers) {
            if (t.due > now || (filter && !ForWindow(t.hwnd, filter))) continue;
            if (!best || t.due < best->due || (t.due == best->due && t.seq < best->seq)) best = &t;
        }
        if (best) {
            out = MSG{};
            out.hwnd = best->hwnd;
            out.message = WM_TIMER;
            out.wParam = best->id;
            out.lParam = reinterpret_cast<LPARAM>(best->proc);
            out.time = static_cast<DWORD>(now);
            if (remove) best->due = now + best->period;
            return Got::Message;
        }
    }
    return Got::None;
}

// Milliseconds until the next timer is due, -1 without timers.
int NextTimeout() {
    if (M().timers.empty()) return -1;
    uint64_t now = Clock().monotonicMs();
    uint64_t next = UINT64_MAX;
    for (const Timer& t : M().timers) next = std::min(next, t.due);
    if (next <= now) return 0;
    return static_cast<int>(std::min<uint64_t>(next - now, INT_MAX));
}

void Sleep(int timeoutMs) {
    PresentAllHeld();  // an erase is not held while the thread waits
    if (M().idle) {
        auto idle = M().idle;  // the handler may replace itself
        idle(timeoutMs);
        return;
    }
    if (Backend* b = CurrentBackend()) {
        b->wait(timeoutMs);
        return;
    }
    std::unique_lock<std::mutex> lock(M().mutex);
    auto ready = [] { return M().woken || !M().posted.empty() || M().quit; };
    if (timeoutMs < 0)
        M().cv.wait(lock, ready);
    else
        M().cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    M().woken = false;
}

Got BlockingFetch(MSG& out, HWND filter, UINT lo, UINT hi, const std::function<bool()>* interrupt) {
    for (;;) {
        Got g = Fetch(out, filter, lo, hi, true, true);
        if (g != Got::None) return g;
        if (interrupt && (*interrupt)()) return Got::Interrupted;
        Sleep(NextTimeout());
        if (interrupt && (*interrupt)()) return Got::Interrupted;
    }
}

}  // namespace

void NoteGuiThread() { OnGuiThread(); }

bool InGuiTurn() { return CurrentBackend() && g_guiThread.load() == std::this_thread::get_id(); }

void WakeLoop() {
    if (Backend* b = CurrentBackend()) {
        b->wake();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(M().mutex);
        M().woken = true;
    }
    M().cv.notify_all();
}

void KillWindowTimers(HWND hwnd) {
    auto& t = M().timers;
    t.erase(std::remove_if(t.begin(), t.end(), [hwnd](const Timer& x) { return x.hwnd == hwnd; }), t.end());
}

void DropPostedMessages(HWND hwnd) {
    std::lock_guard<std::mutex> lock(M().mutex);
    auto& q = M().posted;
    q.erase(std::remove_if(q.begin(), q.end(), [hwnd](const MSG& m) { return m.hwnd == hwnd; }), q.end());
}

bool IsTimerProc(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
    for (const Timer& t : M().timers)
        if (t.hwnd == hwnd && t.id == id && t.proc == proc) return true;
    return false;
}

void ResetMessages() {
    {
        std::lock_guard<std::mutex> lock(M().mutex);
        M().posted.clear();
        M().quit = false;
        M().quitCode = 0;
        M().woken = false;
    }
    M().timers.clear();
    M().idle = nullptr;
    g_shift = false;
}

bool TakeAvailableMessage(MSG& out) { return Fetch(out, nullptr, 0, 0, true, false) == Got::Message; }

bool QuitPending(int* code) {
    std::lock_guard<std::mutex> lock(M().mutex);
    if (code) *code = M().quitCode;
    return M().quit;
}

void SetIdleHook(std::function<void(int)> hook) { M().idle = std::move(hook); }

void SetShiftDown(bool down) { g_shift = down; }

std::vector<MSG> TakePostedMessages(const std::function<bool(const MSG&)>& which) {
    std::vector<MSG> taken;
    std::lock_guard<std::mutex> lock(M().mutex);
    auto& q = M().posted;
    for (auto it = q.begin(); it != q.end();) {
        if (which(*it)) {
            taken.push_back(*it);
            it = q.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

Waited WaitForMessage(MSG& out, const std::function<bool()>& interrupt) {
    switch (BlockingFetch(out, nullptr, 0, 0, &interrupt)) {
        case Got::Quit: return Waited::Quit;
        case Got::Interrupted: return Waited::Interrupted;
        default: return Waited::Message;
    }
}

bool TakePaintMessage(MSG& out) { return Fetch(out, nullptr, WM_PAINT, WM_PAINT, true, false) == Got::Message; }

void SleepUntilWoken() { Sleep(-1); }

}  // namespace layer::core

using namespace layer;
using namespace layer::core;

namespace {
thread_local DWORD g_lastError = 0;
}  // namespace

DWORD GetLastError() { return g_lastError; }

void SetLastError(DWORD error) { g_lastError = error; }

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) return -1;
    if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !Lookup(hwnd)) return -1;
    OnGuiThread();
    Got g = BlockingFetch(*msg, hwnd, filterMin, filterMax, nullptr);
    return g == Got::Quit ? FALSE : TRUE;
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    if (!msg) return FALSE;
    if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !Lookup(hwnd)) return FALSE;
    return Fetch(*msg, hwnd, filterMin, filterMax, (remove & PM_REMOVE) != 0, true) != Got::None ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    if (msg->message == WM_SYSKEYDOWN) return TRUE;
    if (msg->message != WM_KEYDOWN) return FALSE;
    WPARAM vk = msg->wParam;
    int ch = -1;
    if (vk >= 'A' && vk <= 'Z')
        ch = g_shift ? static_cast<int>(vk) : static_cast<int>(vk) + 32;
    else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB)
        ch = static_cast<int>(vk);
    if (ch >= 0) PostMessageA(msg->hwnd, WM_CHAR, static_cast<WPARAM>(ch), msg->lParam);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a live timer's own procedure is called: a posted WM_TIMER
        // cannot make the layer jump to an address it carries.
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        if (!IsTimerProc(msg->hwnd, msg->wParam, proc)) return 0;
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    Window* w = Lookup(msg->hwnd);
    if (!w) return 0;
    LRESULT r = w->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    // A command (a menu item, a dialog that ended) may have changed what the
    // window answers to WM_GETMINMAXINFO without moving or sizing it, as the
    // free size mode does: the backend gets the limits again.
    if (msg->message == WM_SYSCOMMAND || msg->message == WM_COMMAND) {
        HWND top = TopLevelOf(msg->hwnd);
        if (top) QueryLimits(top);
    }
    return r;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Other threads may post; the handle is checked when the message is
    // dispatched, since the window list belongs to the GUI thread.
    if (hwnd && OnGuiThread() && !Lookup(hwnd)) return FALSE;
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    {
        std::lock_guard<std::mutex> lock(M().mutex);
        M().posted.push_back(m);
    }
    WakeLoop();
    return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Lookup(hwnd);
    if (!w) return 0;
    return w->proc(hwnd, msg, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    {
        std::lock_guard<std::mutex> lock(M().mutex);
        M().quit = true;
        M().quitCode = exitCode;
    }
    WakeLoop();
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (hwnd && !Lookup(hwnd)) return 0;
    // The platform's limits: below 10 ms counts as 10 ms.
    elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, 0x7FFFFFFFu);
    uint64_t due = Clock().monotonicMs() + elapse;
    for (Timer& t : M().timers) {
        if (t.hwnd == hwnd && t.id == id && (hwnd || id)) {
            t.period = elapse;
            t.proc = proc;
            t.due = due;
            t.seq = ++M().seq;
            return id ? id : 1;
        }
    }
    if (!hwnd) id = M().nextThreadTimer++;
    M().timers.push_back(Timer{hwnd, id, elapse, proc, due, ++M().seq});
    WakeLoop();
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto& t = M().timers;
    auto it = std::find_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd && x.id == id; });
    if (it == t.end()) return FALSE;
    t.erase(it);
    return TRUE;
}
