// SPDX-License-Identifier: MIT
// A drawn stand-in for the panel: 640 x 400, five seven-segment digits of
// colour 9 and seven lamps of colour 10, on a background with lightable rim
// colours that belong to no element, and the matching seed lines.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace lcdtest {

struct SyntheticPanel {
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 400;
    std::vector<unsigned char> index;  // one colour index per pixel, top line first
    std::string hotSpots;  // the hot-spot list

    SyntheticPanel() : index(static_cast<size_t>(kWidth) * kHeight, 0) {
        // Frame: colour 14 rim and colour 13 inner line, lightable artwork.
        Rect(0, 0, kWidth, 6, 14);
        Rect(0, kHeight - 6, kWidth, 6, 14);
        Rect(0, 0, 6, kHeight, 14);
        Rect(kWidth - 6, 0, 6, kHeight, 14);
        Rect(10, 10, kWidth - 20, 2, 13);
        // Background texture in colours 3 and 11 between the digits.
        for (int y = 20; y < kHeight - 20; y += 7)
            for (int x = 20; x < kWidth - 20; x += 9) Set(x, y, (x + y) % 2 ? 3 : 11);
        for (int d = 0; d < 5; d++) Digit(d + 1, 30 + d * 120, 40);
        static const int lamps[7] = {1, 2, 5, 6, 7, 8, 9};
        for (int k = 0; k < 7; k++) Lamp(lamps[k], 34 + k * 84, 300);
    }

    void Set(int x, int y, int c) { index[static_cast<size_t>(y) * kWidth + x] = static_cast<unsigned char>(c); }
    void Rect(int x, int y, int w, int h, int c) {
        for (int j = y; j < y + h; j++)
            for (int i = x; i < x + w; i++) Set(i, j, c);
    }
    void Seed(int number, int x, int y) {
        hotSpots += std::to_string(number) + " " + std::to_string(x) + " " + std::to_string(y) + "\n";
    }
    // A segment with pointed ends, lying along x (horizontal) or y.
    void Segment(int number, int x, int y, int length, bool horizontal) {
        const int thick = 14;
        for (int t = 0; t < thick; t++) {
            const int inset = std::abs(2 * t - (thick - 1)) / 2;
            for (int s = inset; s < length - inset; s++) {
                // Colours 9 and 13 mixed: only bit 3 makes the element.
                const int c = (s + t) % 11 == 0 ? 13 : 9;
                if (horizontal)
                    Set(x + s, y + t, c);
                else
                    Set(x + t, y + s, c);
            }
        }
        Seed(number, horizontal ? x + length / 2 : x + thick / 2, horizontal ? y + thick / 2 : y + length / 2);
    }
    void Digit(int d, int x, int y) {
        const int w = 90, h = 110;  // segment lengths
        Segment(100 * d + 1, x + 8, y, w, true);  // a
        Segment(100 * d + 2, x + w + 2, y + 8, h, false);  // b
        Segment(100 * d + 3, x + w + 2, y + h + 12, h, false);  // c
        Segment(100 * d + 4, x + 8, y + 2 * h + 16, w, true);  // d
        Segment(100 * d + 5, x - 6, y + h + 12, h, false);  // e
        Segment(100 * d + 6, x - 6, y + 8, h, false);  // f
        Segment(100 * d + 7, x + 8, y + h + 4, w, true);  // g
    }
    void Lamp(int number, int x, int y) {
        // A disc of colour 10 in a ring of colour 5, with a colour 2 mark.
        const int r = 28;
        for (int j = -r - 3; j <= r + 3; j++)
            for (int i = -r - 3; i <= r + 3; i++) {
                const int q = i * i + j * j;
                if (q <= r * r)
                    Set(x + r + i, y + r + j, 10);
                else if (q <= (r + 3) * (r + 3))
                    Set(x + r + i, y + r + j, 5);
            }
        Set(x + r, y + r, 2);
        Seed(number, x + r, y + r / 2);
    }
};

}  // namespace lcdtest
