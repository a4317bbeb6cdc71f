// A window class whose procedure records every message and can be given a
// handler per test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "testing/layer.h"
#include "platform/services.h"
#include "platform/win32.h"

namespace fixture {

struct Logged {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<Logged>& Log() {
    static std::vector<Logged> log;
    return log;
}

// Return true from the handler to answer the message with *result.
using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;
inline Handler& CurrentHandler() {
    static Handler h;
    return h;
}

inline LRESULT CALLBACK RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    Log().push_back({h, m, w, l});
    LRESULT r = 0;
    if (CurrentHandler() && CurrentHandler()(h, m, w, l, &r)) return r;
    return DefWindowProcA(h, m, w, l);
}

inline std::vector<UINT> Messages(HWND h = nullptr) {
    std::vector<UINT> out;
    for (auto& e : Log())
        if (!h || e.hwnd == h) out.push_back(e.msg);
    return out;
}

inline int Count(UINT msg, HWND h = nullptr) {
    int n = 0;
    for (auto& e : Log()) n += e.msg == msg && (!h || e.hwnd == h);
    return n;
}

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        layer::testing::ResetLayer();
        Log().clear();
        CurrentHandler() = nullptr;
        clock = std::make_shared<layer::testing::FakeClock>(1000, 1700000000);
        layer::SetClockService(clock);
        WNDCLASSA wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = RecordingProc;
        wc.cbWndExtra = 16;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = "TestWindow";
        ASSERT_NE(RegisterClassA(&wc), 0);
    }
    void TearDown() override {
        layer::testing::ResetLayer();
        CurrentHandler() = nullptr;
        Log().clear();
    }
    HWND MakeWindow(int w = 648, int h = 427, DWORD style = WS_OVERLAPPEDWINDOW, LPVOID param = nullptr) {
        return CreateWindowExA(0, "TestWindow", "title", style, 10, 20, w, h, nullptr, nullptr, nullptr, param);
    }
    std::shared_ptr<layer::testing::FakeClock> clock;
};

}  // namespace fixture
