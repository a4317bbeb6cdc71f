// SPDX-License-Identifier: MIT
// panelgen: draws the countdown panel and writes its data files.
//   panelgen OUTDIR                 OUTDIR/qolbreal.mag and OUTDIR/qolbreal.hsp
//   panelgen --preview DIR          PNG views of the panel for checking the artwork
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "magtool/pngio.h"
#include "tools/build/panelgen/panel.h"

namespace {

// The stream state is tested once, after close, so a failed open, a short write and a failed final
// flush all end in the same exception. Existing contents are discarded, and the directory must
// already exist.
void WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    f.close();
    if (!f) throw std::runtime_error("cannot write '" + path + "'");
}

// Switches one element off by flood fill from its seed, as the program does.
void Unlight(IndexedImage& img, const panel::HotSpot& s) {
    // The explicit stack keeps a large element from causing deep recursion. Coordinates may step
    // outside the picture when pushed; they are rejected on popping, before the index is formed.
    std::vector<std::pair<int, int>> stack{{s.x, s.y}};
    std::vector<bool> seen(img.pixels.size(), false);
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        if (x < 0 || y < 0 || x >= img.width || y >= img.height) continue;
        const size_t i = static_cast<size_t>(y) * img.width + x;
        // Indices below 8 stop the fill, so an unlit gap bounds the element and a seed on an unlit
        // pixel changes nothing.
        if (seen[i] || img.pixels[i] < 8) continue;
        seen[i] = true;
        img.pixels[i] = static_cast<uint8_t>(img.pixels[i] - 8);
        stack.insert(stack.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
    }
}

void Preview(const std::string& dir) {
    const panel::Panel p = panel::DrawPanel();
    WriteIndexedPng(dir + "/panel-lit.png", p.image);

    IndexedImage all = p.image;
    // Masking dims the whole picture, frame and plate included (15 becomes 7, 11 becomes 3),
    // whereas the seed fills below reach just the listed elements.
    for (uint8_t& px : all.pixels) px = static_cast<uint8_t>(px & 7);
    WriteIndexedPng(dir + "/panel-all-unlit.png", all);

    IndexedImage off = p.image;
    for (const panel::HotSpot& s : p.spots) Unlight(off, s);
    WriteIndexedPng(dir + "/panel-unlit.png", off);

    // Counting, 4:59:87, lamps 1 and 7 on.
    static const uint8_t pat[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x27, 0x7F, 0x6F};
    const int shown[5] = {4, 5, 9, 8, 7};
    IndexedImage demo = p.image;
    for (const panel::HotSpot& s : p.spots) {
        bool on;
        // Digit elements are numbered digit * 100 + segment, and bit 0 of a pattern is segment 1.
        // For 203, shown[1] is 5, its pattern is 0x6D and bit 2 is set, so the segment stays lit;
        // 202 tests bit 1, which is clear.
        if (s.number >= 100)
            on = pat[shown[s.number / 100 - 1]] & (1 << (s.number % 100 - 1));
        else
            on = s.number == 1 || s.number == 7;
        if (!on) Unlight(demo, s);
    }
    WriteIndexedPng(dir + "/panel-demo.png", demo);
    IndexedImage minute = demo;
    // Just the palette entry changes: digit pixels keep index 9, and lamps, drawn with other
    // indices, keep their colours.
    minute.palette[9] = {255, 102, 0};
    WriteIndexedPng(dir + "/panel-demo-minute.png", minute);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::strcmp(argv[1], "--preview") == 0) {
            Preview(argv[2]);
            return 0;
        }
        if (argc != 2) {
            std::fprintf(stderr, "usage: panelgen OUTDIR\n       panelgen --preview DIR\n");
            return 2;
        }
        const std::string dir = argv[1];
        // Both files are built in memory before either is written, so artwork that DrawPanel
        // rejects leaves the old files untouched.
        const panel::Panel p = panel::DrawPanel();
        const std::vector<uint8_t> mag = panel::PanelMag(p);
        const std::string hsp = panel::HotSpotText(p.spots);
        WriteFile(dir + "/qolbreal.mag", mag.data(), mag.size());
        WriteFile(dir + "/qolbreal.hsp", hsp.data(), hsp.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "panelgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
