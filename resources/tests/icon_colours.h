// SPDX-License-Identifier: MIT
// The program icon's colours as its tests count them: the strokes in red
// (full or dark), the ground black, and nothing else.
#pragma once

#include <cstdint>

namespace icontest {

struct IconColours {
    int red = 0, black = 0, other = 0;

    // p: 0xRRGGBB.
    void Add(uint32_t p) {
        if (p == 0xFF0000 || p == 0x800000)
            ++red;
        else if (p == 0)
            ++black;
        else
            ++other;
    }
};

}  // namespace icontest
