// SPDX-License-Identifier: MIT
// The countdown panel's artwork: a 640 x 400, 16-colour picture with every
// element drawn lit, and the hot-spot list of one seed point per element.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "magtool/magenc.h"

namespace panel {

constexpr int kWidth = 640;
constexpr int kHeight = 400;

// Colour indices. An element's unlit look is its index minus 8.
enum Index : uint8_t {
    kWindow = 0,  // background 1: behind the digits
    kDigitOff = 1,
    kLampOff = 2,
    kFace = 3,  // background 2
    kLabel = 4,  // free: lettering
    kRim1 = 5,
    kRim2 = 6,
    kSocket = 7,  // free: recess around the lamps
    kUnused8 = 8,
    kDigitOn = 9,
    kLampOn = 10,
    kPlate = 11,  // background 3
    kGlint = 12,  // free: reflection on a lit lamp (unlit: the label colour)
    kRim3 = 13,
    kRim4 = 14,
    kFrame = 15,
};

struct HotSpot {
    int number;
    int x, y;  // picture coordinates, origin top-left
};

struct Panel {
    IndexedImage image;
    std::vector<HotSpot> spots;
};

// Draws the panel. Throws std::logic_error if the artwork breaks a rule the
// mask engine needs (an element that is not one 4-connected region, or one
// that touches another lightable pixel).
Panel DrawPanel();

// The hot-spot list file: one line "number x y" per element.
std::string HotSpotText(const std::vector<HotSpot>& spots);

// The panel as a MAG file.
std::vector<uint8_t> PanelMag(const Panel& p);

// Lamp element numbers and labels, left to right.
struct LampInfo {
    int number;
    const char* label;
};
extern const LampInfo kLamps[7];

}  // namespace panel
