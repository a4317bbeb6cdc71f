// SPDX-License-Identifier: MIT
// MAG encoder: writes "MAKI02  " files that the decoder in mag/ reads, with
// real copy compression (the format's 15 copy positions and the line-to-line
// XOR of the flag nibbles).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

struct MagRgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const MagRgb&) const = default;
};

// An indexed picture: one colour index per pixel, top line first.
struct IndexedImage {
    int width = 0;
    int height = 0;
    int colors = 16;  // 16 or 256
    std::vector<MagRgb> palette;  // at most `colors` entries; missing ones are black
    std::vector<uint8_t> pixels;  // width * height indices, each below `colors`

    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const IndexedImage&) const = default;
};

struct MagEncodeOptions {
    std::string machine = "QLBX";  // 4 bytes, padded with blanks
    std::string user = "quolbrix";  // 18 bytes, padded with blanks
    std::string comment;
};

// Encodes the picture. Throws std::invalid_argument (with a message for the
// user) when the picture cannot be written as a MAG file that the decoder
// accepts: width not a multiple of 8 (16 colours) or 4 (256 colours), more
// than 800 flag bytes per line, no pixels, more than 65536 lines, an index
// out of range, or 0x00 / 0x1A in the identification texts.
std::vector<uint8_t> MagEncode(const IndexedImage& image, const MagEncodeOptions& options = {});

// The indexed picture of a decoded bitmap (4 or 8 bits, rows bottom-up and
// unpadded as the decoder makes them). The palette has 16 or 256 entries.
IndexedImage ImageFromDib(const BITMAPINFO* info, const void* bits);
