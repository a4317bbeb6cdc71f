// SPDX-License-Identifier: MIT
// The panel on the emulated palette display: the digits follow their palette
// entry on the surface at once, also inside the busy end-of-session
// countdown; on a true-colour display they change only where drawn again.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/tests/app_fixture.h"
#include "palette/appaldlg.h"
#include "platform/core/backend.h"
#include "testing/layer.h"

namespace {

using namespace testsupport;

uint32_t Rgb(const PaletteSet& c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }

// Calls back after every presented box of the main window: a frame.
class FrameBackend : public layer::testing::RecordingBackend {
public:
    std::function<void()> onFrame;
    void present(HWND h, const RECT& r) override {
        RecordingBackend::present(h, r);
        if (onFrame) onFrame();
    }
    void presentParts(HWND h, const RECT& box, const RECT* parts, size_t count) override {
        RecordingBackend::presentParts(h, box, parts, count);
        if (onFrame) onFrame();
    }
};

class PaletteDisplayTest : public AppTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        AppTest::SetUp();
        layer::SetBackend(&backend);
    }
    void TearDown() override {
        backend.onFrame = nullptr;
        AppTest::TearDown();
        layer::SetBackend(nullptr);
    }
    bool palette() const { return GetParam(); }

    DigitPixels Digits(uint32_t lit) { return CountDigitPixels(*win, lit); }
    uint32_t NamedColour(int i) { return Rgb(win->appPalette->NowUse[i]); }

    layer::testing::ScopedPaletteEmulation emulation{GetParam()};
    FrameBackend backend;
};

TEST_P(PaletteDisplayTest, AnimatingTheDigitEntryRecoloursTheLitDigitsAtOnce) {
    MainWindow& w = Start();
    DispatchDue();
    ASSERT_EQ(FaceShown(), "8 88 88");
    const uint32_t normal = NamedColour(0), oneMinute = NamedColour(4);
    ASSERT_NE(normal, oneMinute);
    ASSERT_EQ(Digits(normal).litWrong, 0);
    EXPECT_EQ(w.appPalette->Palette() != nullptr, palette());
    backend.presented.clear();

    // No message is handled in between: only the palette can change them.
    w.appPalette->Animate(0, 4);
    const DigitPixels after = Digits(oneMinute);
    if (palette()) {
        EXPECT_GT(after.lit, 5000);
        EXPECT_EQ(after.litWrong, 0);
        EXPECT_EQ(after.unlitWrong, 0);
        EXPECT_FALSE(backend.presented.empty()) << "shown on the screen at once";
    } else {
        EXPECT_EQ(after.lit, 0) << "a true-colour display changes nothing";
        EXPECT_TRUE(backend.presented.empty());
    }
    w.appPalette->Animate(0, 0);
    EXPECT_EQ(Digits(normal).litWrong, 0);
}

TEST_P(PaletteDisplayTest, EveryFrameOfTheEndOfSessionCountdownIsInTheOneMinuteColour) {
    MainWindow& w = Start();  // default settings: a 5 s countdown
    DispatchDue();
    const uint32_t oneMinute = NamedColour(4);
    int frames = 0, mixed = 0;
    backend.onFrame = [&] {
        if (w.MaskRequest[kLamp9] != 1 && w.appPalette->Bind[0] != 4) return;  // not yet in the last minute
        ++frames;
        const DigitPixels n = Digits(oneMinute);
        if (n.litWrong || n.unlitWrong || n.lit == 0) ++mixed;
    };
    layer::SetClockService(std::make_shared<SteppingClock>(100000, 7));
    SendMessageA(hwnd(), WM_ENDSESSION, 1, 0);
    backend.onFrame = nullptr;
    ASSERT_EQ(FaceShown(), "0 00 00");
    EXPECT_GT(frames, 100);
    if (palette())
        EXPECT_EQ(mixed, 0) << "of " << frames << " frames";
    else
        EXPECT_GT(mixed, 0) << "true colour: the digits outside the drawn boxes keep the normal colour";
}

TEST_P(PaletteDisplayTest, TheWindowRealisesItsPaletteWhenItIsFirstActivated) {
    Start();
    // Mapped on the first activation, so a later realisation maps nothing;
    // without the emulation there is nothing to map at all.
    EXPECT_EQ(win->appPalette->HavePalette, palette() ? 1 : 0);
    EXPECT_EQ(win->appPalette->Realize(), 0u);
    if (!palette()) return;
    // The realisation at activation coloured the panel through it: the
    // digits already follow their entry.
    win->appPalette->Animate(0, 4);
    EXPECT_EQ(Digits(NamedColour(4)).litWrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Display, PaletteDisplayTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Palette" : "TrueColour");
                         });

}  // namespace
