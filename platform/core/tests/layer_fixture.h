// SPDX-License-Identifier: MIT
// Tests of the layer's core: a fresh layer with a fake clock, and a window
// class whose procedure records every message and can be given a handler per
// test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/core/backend.h"
#include "platform/services.h"
#include "platform/win32.h"
#include "testing/layer.h"
#include "testing/recording_proc.h"

namespace fixture {

using layer::testing::Count;
using layer::testing::CurrentHandler;
using layer::testing::Handler;
using layer::testing::Log;
using layer::testing::Logged;
using layer::testing::Messages;
using layer::testing::RecordingProc;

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

// The drawing tests' window: shown, with a 640 x 400 client area and its
// device context, on a backend that records what is presented.
class SurfaceTest : public LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        layer::SetBackend(&backend);
        hwnd = MakeWindow(648, 427);  // client 640 x 400
        ShowWindow(hwnd, SW_SHOWNORMAL);
        hdc = GetDC(hwnd);
    }
    void TearDown() override {
        ReleaseDC(hwnd, hdc);
        layer::SetBackend(nullptr);
        LayerTest::TearDown();
    }
    // A surface pixel of a window, rows top-down.
    static uint32_t at(HWND h, int x, int y) {
        int w, hh;
        const uint32_t* p = layer::SurfacePixels(h, &w, &hh);
        return p[y * w + x];
    }
    uint32_t at(int x, int y) const { return at(hwnd, x, y); }

    layer::testing::RecordingBackend backend;
    HWND hwnd{};
    HDC hdc{};
};

}  // namespace fixture
