// SPDX-License-Identifier: MIT
// A plain per-pixel 4-connected flood fill over lightable pixels (colour
// index 8 to 15), to compare the word-wise engine with.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace lcdtest {

// Colour index at (x, y), origin top-left, in a picture of 4-bit pixels in
// bottom-up rows of width / 2 bytes.
inline int IndexAt(const unsigned char* bits, int width, int height, int x, int y) {
    const unsigned char b = bits[static_cast<size_t>(height - 1 - y) * (width / 2) + x / 2];
    return (x % 2 == 0) ? b >> 4 : b & 0x0F;
}

// Marks the region of (sx, sy) in `in` (one byte per pixel, row y * width,
// cleared first) and returns its pixel count; 0 for a pixel that cannot be
// lit. `todo` is scratch space.
inline size_t PerPixelFill(const unsigned char* bits, int width, int height, int sx, int sy,
                           std::vector<unsigned char>& in, std::vector<int>& todo) {
    in.assign(static_cast<size_t>(width) * height, 0);
    todo.clear();
    if (IndexAt(bits, width, height, sx, sy) < 8) return 0;
    size_t count = 0;
    in[static_cast<size_t>(sy) * width + sx] = 1;
    todo.push_back(sy * width + sx);
    while (!todo.empty()) {
        const int p = todo.back();
        todo.pop_back();
        count++;
        const int x = p % width, y = p / width;
        const int nx[4] = {x - 1, x + 1, x, x};
        const int ny[4] = {y, y, y - 1, y + 1};
        for (int k = 0; k < 4; k++) {
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= width || ny[k] >= height) continue;
            const int q = ny[k] * width + nx[k];
            if (in[q] || IndexAt(bits, width, height, nx[k], ny[k]) < 8) continue;
            in[q] = 1;
            todo.push_back(q);
        }
    }
    return count;
}

}  // namespace lcdtest
