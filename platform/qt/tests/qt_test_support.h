// SPDX-License-Identifier: MIT
// Shared pieces of the offscreen GUI tests: the Qt side started once per
// test program, a window class that records its messages, and a pump that
// runs the core's queue while Qt processes its events.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/qt/qt_layer.h"
#include "platform/services.h"
#include "platform/win32.h"
#include "testing/recording_proc.h"

namespace qt_test {

using Recorded = layer::testing::Logged;
using layer::testing::Log;

// Limits the test window reports on WM_GETMINMAXINFO (outer sizes; 0 keeps
// the default).
struct Limits {
    int minW = 0, minH = 0, maxW = 0, maxH = 0;
};
inline Limits& WindowLimits() {
    static Limits l;
    return l;
}

// The recording procedure's answer to WM_GETMINMAXINFO.
inline bool AnswerLimits(HWND, UINT msg, WPARAM, LPARAM lp, LRESULT* result) {
    if (msg != WM_GETMINMAXINFO) return false;
    auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
    const Limits& l = WindowLimits();
    if (l.minW) mmi->ptMinTrackSize = POINT{l.minW, l.minH};
    if (l.maxW) {
        mmi->ptMaxTrackSize = POINT{l.maxW, l.maxH};
        mmi->ptMaxSize = POINT{l.maxW, l.maxH};
    }
    *result = 0;
    return true;
}

constexpr const char* kClassName = "QtBackendTestWindow";

inline void RegisterTestClass() {
    static bool done = false;
    if (done) return;
    layer::testing::CurrentHandler() = AnswerLimits;
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = layer::testing::RecordingProc;
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = layer::qt::InstanceHandle();
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kClassName;
    done = RegisterClassA(&wc) != 0;
}

// A shown overlapped window whose client area is w x h.
inline HWND MakeWindow(int w, int h, const char* title = "テスト窓", DWORD style = WS_OVERLAPPEDWINDOW) {
    RegisterTestClass();
    RECT r{0, 0, w, h};
    AdjustWindowRect(&r, style, FALSE);
    HWND hwnd = CreateWindowExA(0, kClassName, title, style, 10, 10, r.right - r.left, r.bottom - r.top, nullptr,
                                nullptr, layer::qt::InstanceHandle(), nullptr);
    if (hwnd) {
        ShowWindow(hwnd, SW_SHOWNORMAL);
        UpdateWindow(hwnd);
    }
    return hwnd;
}

// Dispatches the core's messages and processes Qt events until pred holds
// (or five seconds pass, a guard against a hang, not a timing check).
inline bool PumpUntil(const std::function<bool()>& pred, int guardMs = 5000) {
    auto step = [&] {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        return pred();
    };
    return QTest::qWaitFor(step, guardMs);
}

inline const Recorded* Find(HWND hwnd, UINT msg) {
    for (const Recorded& r : Log())
        if (r.hwnd == hwnd && r.msg == msg) return &r;
    return nullptr;
}

// Starts the Qt side once for the whole test program.
class QtEnvironment : public ::testing::Environment {
public:
    explicit QtEnvironment(const char* scale = nullptr) : scale_(scale) {}
    void SetUp() override {
        if (scale_) setenv("QT_SCALE_FACTOR", scale_, 1);
        layer::qt::Start(argc_, argv_);
    }
    void TearDown() override { layer::qt::Stop(); }

private:
    const char* scale_;
    int argc_ = 1;
    char name_[16] = "qt_layer_test";
    char* argv_[2] = {name_, nullptr};
};

}  // namespace qt_test
