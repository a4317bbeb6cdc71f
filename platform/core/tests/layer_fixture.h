// Tests of the layer's core: a fresh layer with a fake clock, and a window
// class whose procedure records every message and can be given a handler per
// test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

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

}  // namespace fixture
