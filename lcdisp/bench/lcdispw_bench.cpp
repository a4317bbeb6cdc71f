// SPDX-License-Identifier: MIT
// Extraction of all panel masks (the engine beside a per-pixel fill over the
// same seeds) and the switching of one digit segment.
//
// Uses resources/qolbreal.mag and .hsp when they exist, else the drawn
// stand-in panel of the tests.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lcdisp/lcdispw.h"
#include "lcdisp/tests/reference_fill.h"
#include "lcdisp/tests/synthetic_panel.h"
#include "mag/magload.h"
#include "platform/services.h"
#include "testing/fakes.h"

namespace {

struct BenchPanel {
    std::vector<unsigned char> bits;  // 4-bit pixels, bottom-up rows
    int width = 0, height = 0;
    std::vector<SeedLine> seeds;
    std::string source;
};

BenchPanel LoadPanel() {
    auto boxes = std::make_shared<layer::testing::RecordingMessageBox>();
    boxes->keep = false;
    layer::SetMessageBoxService(boxes);
    BenchPanel p;
    const std::string res = std::string(LCDISP_RESOURCES) + "/qolbreal";
    BITMAPINFO* info = nullptr;
    void* raw = nullptr;
    FILE* list = nullptr;
    std::string listText;
    if (std::filesystem::exists(res + ".mag") && std::filesystem::exists(res + ".hsp") &&
        MagLoad((res + ".mag").c_str(), info, raw) == 0) {
        p.width = info->bmiHeader.biWidth;
        p.height = info->bmiHeader.biHeight;
        p.bits.assign(static_cast<unsigned char*>(raw),
                      static_cast<unsigned char*>(raw) + static_cast<size_t>(p.width / 2) * p.height);
        free(raw);
        free(info);
        list = fopen((res + ".hsp").c_str(), "r");
        p.source = "shipped panel";
    }
    if (!list) {
        lcdtest::SyntheticPanel drawn;
        p.width = drawn.kWidth;
        p.height = drawn.kHeight;
        p.bits.assign(static_cast<size_t>(p.width / 2) * p.height, 0);
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++) {
                unsigned char& b = p.bits[static_cast<size_t>(p.height - 1 - y) * (p.width / 2) + x / 2];
                const int c = drawn.index[static_cast<size_t>(y) * p.width + x];
                b = static_cast<unsigned char>(x % 2 == 0 ? (b & 0x0F) | c << 4 : (b & 0xF0) | c);
            }
        listText = drawn.hotSpots;
        list = fmemopen(listText.data(), listText.size(), "r");
        p.source = "drawn stand-in panel";
    }
    SeedLine s;
    for (int r; (r = ReadSeedLine(list, s)) >= 0;)
        if (r && s.x >= 0 && s.x < p.width && s.y >= 0 && s.y < p.height) p.seeds.push_back(s);
    fclose(list);
    return p;
}

BenchPanel& Panel() {
    static BenchPanel p = LoadPanel();
    return p;
}

// Installs a fresh lit copy of the panel as the engine's picture.
struct Installed {
    std::vector<unsigned char> bits;
    explicit Installed(const BenchPanel& p) : bits(p.bits) {
        bits.resize(bits.size() + 2);
        dibbits = bits.data();
        dibinfo = nullptr;
        dibwidth = p.width / 4;
        dibheight = p.height;
    }
    ~Installed() { dibbits = nullptr; }
};

std::vector<uint16_t> SourcePlane() {
    const size_t n = static_cast<size_t>(dibwidth) * dibheight;
    std::vector<uint16_t> src(n + 1, 0);
    const uint16_t* pic = static_cast<const uint16_t*>(dibbits);
    for (size_t i = 0; i < n; i++) src[i] = pic[i] & 0x8888;
    return src;
}

// The engine as start-up runs it: only the rows a fill reached are scanned
// and only the mask's box is cleared afterwards.
void BM_ExtractAll_Engine(benchmark::State& state) {
    BenchPanel& p = Panel();
    Installed inst(p);
    const std::vector<uint16_t> src = SourcePlane();
    std::vector<uint16_t> ope(src.size(), 0);
    for (auto _ : state) {
        MaskInfo* chain = nullptr;
        for (const SeedLine& s : p.seeds) {
            FillBox box;
            if (!FillFromSeed(ope.data(), src.data(), s.x, s.y, box)) continue;
            MaskInfo* m = BufferToMask(ope.data(), box);
            for (int32_t j = 0; j < m->sizey; j++)
                memset(CalcLine(ope.data(), m->y + j) + m->x, 0, static_cast<size_t>(m->sizex) * 2);
            m->number = s.number;
            m->next = chain;
            chain = m;
        }
        benchmark::DoNotOptimize(chain);
        delete chain;
    }
    state.SetLabel(p.source + ", " + std::to_string(p.seeds.size()) + " seeds");
}
BENCHMARK(BM_ExtractAll_Engine)->Unit(benchmark::kMicrosecond);

// Extraction with the whole plane cleared and scanned for every seed; fill
// spreads the seed's row over the plane. Registered once for each fill.
using PlaneFill = void (*)(uint16_t* ope, const uint16_t* src, int32_t startline);
void ExtractAllWholePlane(benchmark::State& state, PlaneFill fill) {
    BenchPanel& p = Panel();
    Installed inst(p);
    const std::vector<uint16_t> src = SourcePlane();
    std::vector<uint16_t> ope(src.size(), 0);
    for (auto _ : state) {
        MaskInfo* chain = nullptr;
        for (const SeedLine& s : p.seeds) {
            std::fill(ope.begin(), ope.end(), 0);
            const int32_t row = dibheight - 1 - s.y;
            const size_t word = static_cast<size_t>(row) * dibwidth + s.x / 4;
            if (!(src[word] & _BitMask[s.x % 4])) continue;
            ope[word] |= _BitMask[s.x % 4];
            LineExtension(CalcLine(ope.data(), row), src.data() + static_cast<size_t>(row) * dibwidth);
            fill(ope.data(), src.data(), row);
            MaskInfo* m = BufferToMask(ope.data());
            m->next = chain;
            chain = m;
        }
        benchmark::DoNotOptimize(chain);
        delete chain;
    }
    state.SetLabel(p.source);
}

// The engine's fill, as above but with the whole plane for every seed.
[[maybe_unused]] benchmark::internal::Benchmark* const kEngineWholePlane =
    benchmark::RegisterBenchmark("BM_ExtractAll_EngineWholePlane", &ExtractAllWholePlane, &PlaneExtension)
        ->Unit(benchmark::kMicrosecond);

// The fill as first designed: whole rows for every spreading step, the whole
// plane cleared and scanned for every seed.
void WholeRowFill(uint16_t* ope, const uint16_t* src, int32_t startline) {
    std::vector<LineStack> stack{{startline, +1}, {startline, -1}};
    while (!stack.empty()) {
        const LineStack e = stack.back();
        stack.pop_back();
        if (e.direction > 0 ? e.line <= 0 : e.line >= dibheight - 1) continue;
        const int32_t next = e.direction > 0 ? e.line - 1 : e.line + 1;
        uint16_t* row = CalcLine(ope, next);
        const uint16_t* srow = src + (row - ope);
        if (UDExtension(row, srow, CalcLine(ope, e.line))) stack.push_back({next, e.direction});
        if (LineExtension(row, srow)) stack.push_back({next, -e.direction});
    }
}

[[maybe_unused]] benchmark::internal::Benchmark* const kWholeRows =
    benchmark::RegisterBenchmark("BM_ExtractAll_WholeRows", &ExtractAllWholePlane, &WholeRowFill)
        ->Unit(benchmark::kMicrosecond);

// The plain per-pixel fill of the tests over the same seeds.
void BM_ExtractAll_PerPixel(benchmark::State& state) {
    BenchPanel& p = Panel();
    std::vector<unsigned char> in;
    std::vector<int> todo;
    for (auto _ : state) {
        size_t total = 0;
        for (const SeedLine& s : p.seeds)
            total += lcdtest::PerPixelFill(p.bits.data(), p.width, p.height, s.x, s.y, in, todo);
        benchmark::DoNotOptimize(total);
    }
    state.SetLabel(p.source);
}
BENCHMARK(BM_ExtractAll_PerPixel)->Unit(benchmark::kMicrosecond);

// One digit segment lit and unlit again through the whole chain.
void BM_SwitchDigitSegment(benchmark::State& state) {
    BenchPanel& p = Panel();
    Installed inst(p);
    const std::vector<uint16_t> src = SourcePlane();
    std::vector<uint16_t> ope(src.size(), 0);
    MaskInfo* chain = nullptr;
    for (const SeedLine& s : p.seeds) {
        FillBox box;
        if (!FillFromSeed(ope.data(), src.data(), s.x, s.y, box)) continue;
        MaskInfo* m = BufferToMask(ope.data(), box);
        std::fill(ope.begin(), ope.end(), 0);
        m->number = s.number;
        m->next = chain;
        chain = m;
    }
    MaskAllOff(chain);
    for (auto _ : state) {
        MaskOnByNumber(chain, 307);  // segment g of the third digit
        MaskOffByNumber(chain, 307);
        benchmark::ClobberMemory();
    }
    delete chain;
    state.SetLabel(p.source);
}
BENCHMARK(BM_SwitchDigitSegment)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
