// SPDX-License-Identifier: MIT
// Shared set-up of the fuzz targets: no message boxes, and a small picture
// installed as the engine's picture.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "lcdisp/lcdispw.h"
#include "platform/services.h"
#include "testing/fakes.h"

namespace lcdfuzz {

constexpr int kWidth = 64;  // pixels: 16 words a row
constexpr int kHeight = 24;

// A fixed picture with a few lightable shapes, rows bottom-up.
inline std::vector<unsigned char>& Picture() {
    static std::vector<unsigned char> bits = [] {
        std::vector<unsigned char> b(kWidth / 2 * kHeight + 2, 0);
        unsigned v = 12345;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                v = v * 1103515245u + 12345u;
                const int c = static_cast<int>((v >> 16) & 15);
                unsigned char& byte = b[static_cast<size_t>(y) * (kWidth / 2) + x / 2];
                byte = static_cast<unsigned char>(x % 2 == 0 ? (byte & 0x0F) | c << 4 : (byte & 0xF0) | c);
            }
        return b;
    }();
    return bits;
}

inline void Install(std::vector<unsigned char>& bits) {
    static bool once = [] {
        auto boxes = std::make_shared<layer::testing::RecordingMessageBox>();
        boxes->keep = false;
        layer::SetMessageBoxService(boxes);
        return true;
    }();
    (void)once;
    dibbits = bits.data();
    dibinfo = nullptr;
    dibwidth = kWidth / 4;
    dibheight = kHeight;
}

}  // namespace lcdfuzz
