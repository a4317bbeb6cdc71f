// SPDX-License-Identifier: MIT
// One countdown tick in full size (the changed rectangle only) beside a
// redraw of the whole picture, on the shipped panel.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/qolbw95.h"
#include "palette/appaldlg.h"
#include "platform/core/backend.h"
#include "platform/services.h"
#include "testing/fakes.h"
#include "testing/files.h"

namespace {

namespace fs = std::filesystem;

// A window built as the program builds it, in a data folder of its own.
struct Panel {
    Panel() : cwd(dir.path()) {
        for (const char* name : {"qolbreal.mag", "qolbreal.hsp"})
            fs::copy_file(fs::path(QUOLBRIX_SOURCE_DIR) / "resources" / name, dir.path() / name);
        layer::SetClockService(clock);
        RegisterMainWindowClass();
        win = std::make_unique<MainWindow>();
    }
    ~Panel() {
        if (win) DestroyWindow(win->hWnd);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        win.reset();
    }
    layer::testing::TempDir dir{"quolbrix-bench"};
    layer::testing::ScopedWinIni ini;
    layer::testing::ScopedCurrentDir cwd;
    std::shared_ptr<layer::testing::FakeClock> clock = std::make_shared<layer::testing::FakeClock>(1000, 0);
    std::unique_ptr<MainWindow> win;
};

Panel& Shared() {
    static Panel panel;
    return panel;
}

void BM_CountdownTick(benchmark::State& state) {
    Panel& p = Shared();
    MainWindow& w = *p.win;
    w.SetInternal();
    for (auto _ : state) {
        p.clock->advance(10);  // the hundredths digit changes on every tick
        w.TimerFunc();
        if (w.LastCount < 7000) {  // stay clear of the last minute's colour change
            state.PauseTiming();
            w.SetInternal();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_CountdownTick);

void BM_RedrawAll(benchmark::State& state) {
    MainWindow& w = *Shared().win;
    for (auto _ : state) w.RedrawAll();
}
BENCHMARK(BM_RedrawAll);

// The countdown tick and the redraw on a true-colour display (palette
// emulation off): what drawing costs without the pixels' palette tags.
void BM_CountdownTickTrueColour(benchmark::State& state) {
    layer::SetPaletteEmulation(false);
    BM_CountdownTick(state);
    layer::SetPaletteEmulation(true);
}
BENCHMARK(BM_CountdownTickTrueColour);

void BM_RedrawAllTrueColour(benchmark::State& state) {
    layer::SetPaletteEmulation(false);
    BM_RedrawAll(state);
    layer::SetPaletteEmulation(true);
}
BENCHMARK(BM_RedrawAllTrueColour);

// Switching the lit digits between their colour and the one-minute colour:
// by animating palette entry 0 (the digits' pixels follow it in place) ...
void BM_DigitColourByAnimation(benchmark::State& state) {
    MainWindow& w = *Shared().win;
    w.RedrawAll();  // every pixel drawn through the realised palette
    int n = 0;
    for (auto _ : state) w.appPalette->Animate(0, (n++ & 1) ? 0 : 4);
    w.appPalette->Animate(0, 0);
}
BENCHMARK(BM_DigitColourByAnimation);

// ... or, as a true-colour display must, by rewriting the picture's colour
// and drawing the whole picture again.
void BM_DigitColourByRedraw(benchmark::State& state) {
    layer::SetPaletteEmulation(false);
    MainWindow& w = *Shared().win;
    RGBQUAD& digit = w.dibinfo->bmiColors[9];
    const RGBQUAD normal = digit, oneMinute{w.Last1B, w.Last1G, w.Last1R, 0};
    int n = 0;
    for (auto _ : state) {
        digit = (n++ & 1) ? normal : oneMinute;
        w.RedrawAll();
    }
    digit = normal;
    w.RedrawAll();
    layer::SetPaletteEmulation(true);
}
BENCHMARK(BM_DigitColourByRedraw);

}  // namespace

BENCHMARK_MAIN();
