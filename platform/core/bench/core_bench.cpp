// SPDX-License-Identifier: MIT
// Speed of the drawing paths the panel uses on every tick, of a full
// message-loop turn, of reading one profile key, and of a start's reads of
// a very large profile.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/core/profile_internal.h"
#include "platform/win32.h"
#include "testing/layer.h"

namespace {

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

struct Panel {
    std::vector<uint8_t> info = std::vector<uint8_t>(sizeof(BITMAPINFOHEADER) + 16 * 4);
    std::vector<uint8_t> bits = std::vector<uint8_t>(320 * 400);
    HWND hwnd = nullptr;
    HDC hdc = nullptr;

    Panel() {
        layer::testing::ResetLayer();
        auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
        h->biSize = sizeof *h;
        h->biWidth = 640;
        h->biHeight = 400;
        h->biPlanes = 1;
        h->biBitCount = 4;
        for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i * 37);
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "Bench";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "Bench", "", WS_OVERLAPPEDWINDOW, 0, 0, 648, 427, nullptr, nullptr, nullptr, nullptr);
        hdc = GetDC(hwnd);
        SetStretchBltMode(hdc, COLORONCOLOR);
    }
    ~Panel() {
        ReleaseDC(hwnd, hdc);
        layer::testing::ResetLayer();
    }
    const BITMAPINFO* bmi() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

void BM_SetDIBitsToDeviceFullPanel(benchmark::State& state) {
    Panel p;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            SetDIBitsToDevice(p.hdc, 0, 0, 640, 400, 0, 0, 0, 400, p.bits.data(), p.bmi(), DIB_RGB_COLORS));
}
BENCHMARK(BM_SetDIBitsToDeviceFullPanel);

void BM_SetDIBitsToDeviceOneSegment(benchmark::State& state) {
    Panel p;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            SetDIBitsToDevice(p.hdc, 96, 160, 36, 40, 96, 200, 0, 400, p.bits.data(), p.bmi(), DIB_RGB_COLORS));
}
BENCHMARK(BM_SetDIBitsToDeviceOneSegment);

void BM_StretchDIBitsThird(benchmark::State& state) {
    Panel p;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            StretchDIBits(p.hdc, 0, 0, 213, 133, 0, 0, 639, 399, p.bits.data(), p.bmi(), DIB_RGB_COLORS, SRCCOPY));
}
BENCHMARK(BM_StretchDIBitsThird);

void BM_StretchDIBitsFullScreen(benchmark::State& state) {
    Panel p;
    SetWindowPos(p.hwnd, nullptr, 0, 0, 1928, 1107, SWP_NOMOVE | SWP_NOZORDER);
    ReleaseDC(p.hwnd, p.hdc);
    p.hdc = GetDC(p.hwnd);
    RECT r;
    GetClientRect(p.hwnd, &r);
    for (auto _ : state)
        benchmark::DoNotOptimize(StretchDIBits(p.hdc, 0, 0, r.right, r.bottom, 0, 0, 640, 400, p.bits.data(), p.bmi(),
                                               DIB_RGB_COLORS, SRCCOPY));
}
BENCHMARK(BM_StretchDIBitsFullScreen);

// A tick in free size, as the panel draws it: a few boxes of the picture
// switch (lit or unlit) and the whole picture is stretched to a large window
// through a realised palette with reserved entries. With argument 1 the
// caches are flushed before each tick, as the machine does to a program that
// sleeps between its ticks.
void BM_StretchDIBitsFreeSizeTick(benchmark::State& state) {
    layer::testing::ScopedPaletteEmulation emulation{true};
    Panel p;
    auto* colors = reinterpret_cast<RGBQUAD*>(p.info.data() + sizeof(BITMAPINFOHEADER));
    for (int k = 0; k < 16; ++k) colors[k] = {BYTE(k * 16), BYTE(255 - k * 16), BYTE(k * 7), 0};
    std::vector<uint8_t> mem(sizeof(LOGPALETTE) + 16 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(mem.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 16;
    for (int k = 0; k < 16; ++k)
        lp->palPalEntry[k] = {colors[k].rgbRed, colors[k].rgbGreen, colors[k].rgbBlue, BYTE(k < 4 ? PC_RESERVED : 0)};
    HPALETTE pal = CreatePalette(lp);
    SetWindowPos(p.hwnd, nullptr, 0, 0, 1604, 1023, SWP_NOMOVE | SWP_NOZORDER);
    ReleaseDC(p.hwnd, p.hdc);
    p.hdc = GetDC(p.hwnd);
    SetStretchBltMode(p.hdc, COLORONCOLOR);
    SelectPalette(p.hdc, pal, FALSE);
    RealizePalette(p.hdc);
    RECT r;
    GetClientRect(p.hwnd, &r);
    auto draw = [&] {
        return StretchDIBits(p.hdc, 0, 0, r.right, r.bottom, 0, 0, 640, 400, p.bits.data(), p.bmi(), DIB_RGB_COLORS,
                             SRCCOPY);
    };
    draw();
    // Four segments of 26 x 28 pixels, lit and unlit in turn.
    auto toggle = [&p] {
        for (int k = 0; k < 4; ++k)
            for (int y = 50 + 90 * k; y < 78 + 90 * k; ++y)
                for (int x = 100 * (k + 1); x < 100 * (k + 1) + 26; x += 2) p.bits[size_t(y * 320 + x / 2)] ^= 0x99;
    };
    std::vector<uint8_t> flush(32u << 20);
    for (auto _ : state) {
        if (state.range(0)) {
            state.PauseTiming();
            for (size_t i = 0; i < flush.size(); i += 64) flush[i] = static_cast<uint8_t>(flush[i] + 1);
            state.ResumeTiming();
        }
        toggle();
        benchmark::DoNotOptimize(draw());
    }
    ReleaseDC(p.hwnd, p.hdc);
    p.hdc = GetDC(p.hwnd);
    DeleteObject(pal);
}
BENCHMARK(BM_StretchDIBitsFreeSizeTick)->Arg(0)->Arg(1);

void BM_TimerTickThroughTheLoop(benchmark::State& state) {
    Panel p;
    auto clock = std::make_shared<layer::testing::FakeClock>(0);
    layer::SetClockService(clock);
    SetTimer(p.hwnd, 1, 10, nullptr);
    layer::testing::DispatchPending();
    for (auto _ : state) {
        clock->advance(10);
        benchmark::DoNotOptimize(layer::testing::DispatchPending());
    }
}
BENCHMARK(BM_TimerTickThroughTheLoop);

// A WIN.INI of the benchmark's own for its scope, written by fill.
class BenchWinIni {
public:
    template <typename Fill>
    explicit BenchWinIni(Fill fill) {
        const int fd = mkstemp(path_);
        if (fd >= 0) close(fd);
        std::ofstream out(path_);
        fill(out);
        out.close();
        setenv("QUOLBRIX_WININI", path_, 1);
    }
    ~BenchWinIni() {
        unsetenv("QUOLBRIX_WININI");
        unlink(path_);
    }
    BenchWinIni(const BenchWinIni&) = delete;
    BenchWinIni& operator=(const BenchWinIni&) = delete;
    const char* path() const { return path_; }

private:
    char path_[32] = "/tmp/core_bench_ini.XXXXXX";
};

void BM_GetProfileIntA(benchmark::State& state) {
    BenchWinIni ini([](std::ofstream& out) {
        out << "[Other]\n";
        for (int i = 0; i < 40; ++i) out << "Key" << i << "=" << i << "\n";
        out << "[QuolbrixWindows]\nTimer=300\nSizeMode=1\n";
    });
    for (auto _ : state) benchmark::DoNotOptimize(GetProfileIntA("QuolbrixWindows", "SizeMode", 1));
}
BENCHMARK(BM_GetProfileIntA);

// A hand-edited WIN.INI of 50 MB (a pasted log in a section of its own and
// long comments in the program's): what the program's start reads of it,
// the file read, split and indexed once, then its 40 lookups. Each round
// sees the file as changed (new timestamps), as a start does.
void BM_StartReadsOfA50MBFile(benchmark::State& state) {
    BenchWinIni ini([](std::ofstream& out) {
        out << "[Pasted]\n";
        for (int i = 0; out.tellp() < 30 << 20; ++i) out << "line" << i << "=" << std::string(40, 'x') << "\n";
        out << "[QuolbrixWindows]\nTimer=300\nSizeMode=1\n";
        while (out.tellp() < 50 << 20) out << "; " << std::string(70, '-') << "\n";
    });
    layer::profile::SetReadClockAhead(std::chrono::seconds(10));
    long round = 0;
    for (auto _ : state) {
        const timespec when[2] = {{1000000 + ++round, 0}, {1000000 + round, 0}};
        utimensat(AT_FDCWD, ini.path(), when, 0);
        for (int i = 0; i < 40; ++i) benchmark::DoNotOptimize(GetProfileIntA("QuolbrixWindows", "Timer", 1));
    }
    layer::profile::SetReadClockAhead({});
}
BENCHMARK(BM_StartReadsOfA50MBFile)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
