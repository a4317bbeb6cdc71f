// SPDX-License-Identifier: MIT
// How long it takes to put surface pixels on the screen through the Qt
// backend (offscreen platform unless QT_QPA_PLATFORM says otherwise).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <vector>

#include "platform/core/backend.h"
#include "platform/qt/qt_layer.h"
#include "platform/qt/x11_present.h"
#include "platform/win32.h"

namespace {

LRESULT BenchProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(hwnd, msg, wp, lp); }

HWND g_window = nullptr;

void Present(benchmark::State& state, RECT rect) {
    layer::Backend* backend = layer::CurrentBackend();
    for (auto _ : state) backend->present(g_window, rect);
}

// The whole 640 x 400 panel, as after a size-mode change or an activation.
void BM_PresentFullPanel(benchmark::State& state) { Present(state, RECT{0, 0, 640, 400}); }
// One digit's changed box, as on an ordinary tick.
void BM_PresentDigitBox(benchmark::State& state) { Present(state, RECT{400, 120, 480, 280}); }
// Drawing a rectangle through a device context, which presents at once.
void BM_FillRectThroughDc(benchmark::State& state) {
    HBRUSH brush = CreateSolidBrush(RGB(255, 102, 0));
    RECT r{400, 120, 480, 280};
    for (auto _ : state) {
        HDC dc = GetDC(g_window);
        FillRect(dc, &r, brush);
        ReleaseDC(g_window, dc);
    }
    DeleteObject(brush);
}

// The direct put on a scaled display enlarging the digit's box onto the
// device pixels that show it, as into the shared ring, at ratio (the first argument) / 100; the
// panel at 1/1, or (the second argument 1) in free size, 1600 x 1000.
void BM_EnlargeDigitBox(benchmark::State& state) {
    const int k = state.range(1) ? 5 : 2;  // the free size is 5 / 2 of the panel's
    std::vector<uint32_t> surface(size_t(320 * k) * size_t(200 * k));
    for (size_t i = 0; i < surface.size(); ++i) surface[i] = uint32_t(i * 2654435761u) & 0xFFFFFFu;
    layer::qt::ScaledPixels scaled;
    if (!scaled.setRatio(double(state.range(0)) / 100)) return state.SkipWithError("no such ratio");
    scaled.fit(320 * k, 200 * k);
    const QRect device = scaled.deviceRect(QRect(200 * k, 60 * k, 40 * k, 80 * k));
    std::vector<uint32_t> out(size_t(device.width()) * size_t(device.height()));
    for (auto _ : state) {
        scaled.draw(surface.data(), 320 * k, device, out.data(), size_t(device.width()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * device.width() * device.height());
}

BENCHMARK(BM_PresentFullPanel);
BENCHMARK(BM_PresentDigitBox);
BENCHMARK(BM_FillRectThroughDc);
BENCHMARK(BM_EnlargeDigitBox)->ArgsProduct({{125, 150, 200, 300}, {0, 1}});

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    layer::qt::Scope qt(qtArgc, argv);
    WNDCLASSA wc{};
    wc.lpfnWndProc = BenchProc;
    wc.hInstance = layer::qt::InstanceHandle();
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "PresentBench";
    RegisterClassA(&wc);
    RECT r{0, 0, 640, 400};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    g_window = CreateWindowExA(0, "PresentBench", "bench", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, layer::qt::InstanceHandle(), nullptr);
    if (!g_window) return 1;
    ShowWindow(g_window, SW_SHOWNORMAL);
    UpdateWindow(g_window);
    // Painting starts once the platform window is exposed.
    QWidget* widget = layer::qt::WidgetFor(g_window);
    for (int i = 0; i < 1000 && !(widget && widget->windowHandle() && widget->windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    if (!widget || !widget->windowHandle()->isExposed()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DestroyWindow(g_window);
    return 0;
}
