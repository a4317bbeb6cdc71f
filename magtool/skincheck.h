// SPDX-License-Identifier: MIT
// Whether a picture and a hot-spot list work as the gadget's panel, told in
// plain words, and the repair of a picture whose colour table was reordered.
// The regions are found with the mask engine's own flood fill (lcdisp), so
// the check sees exactly what the program will switch.
#pragma once

#include <string>
#include <vector>

#include "magtool/magenc.h"

namespace skin {

constexpr int kPanelWidth = 640;
constexpr int kPanelHeight = 400;

// The picture colour indices that show the program's named colours.
struct NamedColour {
    int index;
    const char* name;  // the name the colour dialog shows
    const char* meaning;
};
extern const NamedColour kNamedColours[12];

// The element numbers the panel switches: segments a to g of the five
// digits, then the seven lamps.
extern const int kElements[42];

// Lit colour of digit segments and of lamps.
constexpr int kDigitLit = 9;
constexpr int kLampLit = 10;

// "element 101 (digit 1, segment a)", "element 5 (lamp 5)".
std::string DescribeElement(int number);

// Every problem that keeps the pair from working as a panel, one sentence
// each, with element numbers and picture positions (origin top-left). Empty
// when the pair works. reference is the shipped panel's colour table (16
// entries) or null; with it, colours moved to other indices are named.
std::vector<std::string> Check(const IndexedImage& image, const std::string& hotspotPath,
                               const std::vector<MagRgb>* reference);

// The picture with each colour put back at the index it has in reference
// (16 entries), matched by colour; the colour table becomes reference.
// Throws std::runtime_error, saying which colour, when a colour used by the
// picture is not in reference.
IndexedImage Remap(const IndexedImage& image, const std::vector<MagRgb>& reference);

// "#ff6600".
std::string ColourText(const MagRgb& c);

}  // namespace skin
