// SPDX-License-Identifier: MIT
// Builds MAG files piece by piece, so that tests can make both good pictures
// with chosen flag nibbles and files broken in one chosen place.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"

namespace magtest {

struct RawMag {
    std::string signature = "MAKI02  ";
    std::string ident = "TEST" + std::string(14, ' ');  // bytes 8 to 25, skipped by the reader
    std::string comment = "user  comment";  // from byte 26 up to the terminator
    bool terminator = true;  // the 0x1A after the comment
    uint8_t screen_mode = 0;
    uint16_t sx = 0, sy = 0, ex = 7, ey = 0;
    std::vector<uint8_t> palette;  // 3 bytes per entry, green red blue; empty: a default table
    std::vector<uint8_t> flagA, flagB, pixels;
    std::optional<uint32_t> flaga, flagb, pixel;  // stream offsets from the header; default: real ones
    size_t truncateTo = SIZE_MAX;  // cut the file after this many bytes

    int colors() const { return (screen_mode & 0x80) ? 256 : 16; }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out(signature.begin(), signature.end());
        out.insert(out.end(), ident.begin(), ident.end());
        out.insert(out.end(), comment.begin(), comment.end());
        if (terminator) out.push_back(0x1A);
        std::vector<uint8_t> pal = palette;
        if (pal.empty())
            for (int i = 0; i < colors(); ++i) {
                pal.push_back(static_cast<uint8_t>(i * 3));  // green
                pal.push_back(static_cast<uint8_t>(i * 5));  // red
                pal.push_back(static_cast<uint8_t>(i * 7));  // blue
            }
        const uint32_t a = flaga.value_or(static_cast<uint32_t>(32 + pal.size()));
        const uint32_t b = flagb.value_or(static_cast<uint32_t>(32 + pal.size() + flagA.size()));
        const uint32_t p = pixel.value_or(static_cast<uint32_t>(32 + pal.size() + flagA.size() + flagB.size()));
        auto put8 = [&](unsigned v) { out.push_back(static_cast<uint8_t>(v)); };
        auto put16 = [&](unsigned v) {
            put8(v & 0xFF);
            put8((v >> 8) & 0xFF);
        };
        auto put32 = [&](uint32_t v) {
            put16(v & 0xFFFF);
            put16(v >> 16);
        };
        put8(0);
        put8(0);
        put8(0);
        put8(screen_mode);
        put16(sx);
        put16(sy);
        put16(ex);
        put16(ey);
        put32(a);
        put32(b);
        put32(static_cast<uint32_t>(flagB.size()));
        put32(p);
        put32(static_cast<uint32_t>(pixels.size()));
        out.insert(out.end(), pal.begin(), pal.end());
        out.insert(out.end(), flagA.begin(), flagA.end());
        out.insert(out.end(), flagB.begin(), flagB.end());
        out.insert(out.end(), pixels.begin(), pixels.end());
        if (out.size() > truncateTo) out.resize(truncateTo);
        return out;
    }
};

// Fills the flag streams of r from one nibble per unit (top line first,
// sizex units per line), each line XORed with the line above.
inline void SetFlags(RawMag& r, const std::vector<uint8_t>& nibbles, int sizex) {
    const int fcols = sizex / 2;
    const int lines = static_cast<int>(nibbles.size()) / sizex;
    std::vector<uint8_t> prev(fcols, 0);
    r.flagA.clear();
    r.flagB.clear();
    int bit = 0;
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < fcols; ++x) {
            const uint8_t f = static_cast<uint8_t>((nibbles[y * sizex + 2 * x] << 4) | nibbles[y * sizex + 2 * x + 1]);
            if (bit % 8 == 0) r.flagA.push_back(0);
            if (f != prev[x]) {
                r.flagA.back() |= static_cast<uint8_t>(0x80 >> (bit % 8));
                r.flagB.push_back(f ^ prev[x]);
                prev[x] = f;
            }
            ++bit;
        }
}

}  // namespace magtest
