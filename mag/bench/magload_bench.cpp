// SPDX-License-Identifier: MIT
// Decoding the panel picture from memory, and memcpy of as many bytes as the
// decoder produces (pixel block and bitmap header with colour table).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "mag/magload.h"

namespace {

const std::vector<unsigned char>& PanelFile() {
    static const std::vector<unsigned char> data = [] {
        std::ifstream in(QUOLBRIX_SOURCE_DIR "/resources/qolbreal.mag", std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    return data;
}

constexpr size_t kOutputBytes = 640 * 400 / 2 + sizeof(BITMAPINFOHEADER) + 16 * sizeof(RGBQUAD);

void BM_DecodePanel(benchmark::State& state) {
    const std::vector<unsigned char>& file = PanelFile();
    if (file.empty()) {
        state.SkipWithError("resources/qolbreal.mag not found");
        return;
    }
    for (auto _ : state) {
        BITMAPINFO* info = nullptr;
        void* bits = nullptr;
        if (MagDecode(file.data(), file.size(), "qolbreal.mag", info, bits) != 0) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(bits);
        std::free(info);
        std::free(bits);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kOutputBytes);
}
BENCHMARK(BM_DecodePanel);

void BM_MemcpyOutputSize(benchmark::State& state) {
    std::vector<unsigned char> src(kOutputBytes, 0x5A), dst(kOutputBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kOutputBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kOutputBytes);
}
BENCHMARK(BM_MemcpyOutputSize);

}  // namespace

BENCHMARK_MAIN();
