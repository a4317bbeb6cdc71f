// SPDX-License-Identifier: MIT
#include "tools/build/panelgen/panel.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace panel {

const LampInfo kLamps[7] = {
    {1, "INTERNAL"}, {2, "EXTERNAL"}, {5, "STOP"}, {6, "STANDBY"}, {7, "ACTIVE"}, {8, "END"}, {9, "1 MIN"},
};

namespace {

// Positions are in sixteenths of a pixel; a pixel is sampled at its centre.
constexpr int Q = 16;
int SampleX(int x) { return x * Q + Q / 2; }

class Canvas {
public:
    Canvas() : px_(static_cast<size_t>(kWidth) * kHeight, kFace) {}
    uint8_t get(int x, int y) const { return px_[static_cast<size_t>(y) * kWidth + x]; }
    void set(int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) px_[static_cast<size_t>(y) * kWidth + x] = c;
    }
    // Sets every pixel in the box whose centre passes the test.
    void fill(int x0, int y0, int x1, int y1, uint8_t c, const std::function<bool(int, int)>& inside) {
        for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x)
                if (inside(SampleX(x), SampleX(y))) set(x, y, c);
    }
    std::vector<uint8_t>& pixels() { return px_; }

private:
    std::vector<uint8_t> px_;
};

// A rounded rectangle [x0, x1) x [y0, y1) in pixels with corner radius r.
bool InRoundRect(int X, int Y, int x0, int y0, int x1, int y1, int r) {
    const int l = x0 * Q, t = y0 * Q, rr = x1 * Q, b = y1 * Q, rad = r * Q;
    if (X < l || X >= rr || Y < t || Y >= b) return false;
    const int cx = X < l + rad ? l + rad : X > rr - rad ? rr - rad : X;
    const int cy = Y < t + rad ? t + rad : Y > b - rad ? b - rad : Y;
    const long dx = X - cx, dy = Y - cy;
    return dx * dx + dy * dy <= static_cast<long>(rad) * rad;
}

void RoundRect(Canvas& c, int x0, int y0, int x1, int y1, int r, uint8_t colour) {
    c.fill(x0, y0, x1, y1, colour, [=](int X, int Y) { return InRoundRect(X, Y, x0, y0, x1, y1, r); });
}

// ------------------------------------------------------------------ lettering
// 5 x 7 capitals and figures.
struct Glyph {
    char ch;
    const char* rows[7];
};
const Glyph kFont[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
};

const Glyph& Find(char ch) {
    for (const Glyph& g : kFont)
        if (g.ch == ch) return g;
    throw std::logic_error(std::string("no glyph for '") + ch + "'");
}

int TextWidth(const std::string& s, int scale) { return static_cast<int>(s.size()) * 6 * scale - scale; }

// Text with its top-left corner at (x, y), each font pixel scale x scale.
void Text(Canvas& c, int x, int y, const std::string& s, uint8_t colour, int scale = 1) {
    for (char ch : s) {
        const Glyph& g = Find(ch);
        for (int r = 0; r < 7; ++r)
            for (int k = 0; k < 5; ++k)
                if (g.rows[r][k] == '#')
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) c.set(x + k * scale + dx, y + r * scale + dy, colour);
        x += 6 * scale;
    }
}

void CentredText(Canvas& c, int cx, int y, const std::string& s, uint8_t colour, int scale = 1) {
    Text(c, cx - TextWidth(s, scale) / 2, y, s, colour, scale);
}

// ------------------------------------------------------------------ rim
// A raised bevel: light from the top left, with a recessed inner step.
void DrawRim(Canvas& c) {
    constexpr int kRim = 14;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int dl = x, dt = y, dr = kWidth - 1 - x, db = kHeight - 1 - y;
            const int d = std::min({dl, dt, dr, db});
            if (d >= kRim) continue;
            // Which edge the pixel belongs to; corners split on the diagonal.
            const bool lightSide = std::min(dl, dt) < std::min(dr, db) ||
                                   (std::min(dl, dt) == std::min(dr, db) && (dl == d ? dt : dl) <= (dr == d ? db : dr));
            uint8_t col;
            if (d == 0)
                col = kRim1;
            else if (d <= 4)
                col = lightSide ? kRim4 : kRim2;
            else if (d <= 8)
                col = kRim3;
            else if (d <= 11)
                col = lightSide ? kRim2 : kRim4;
            else
                col = kRim1;
            c.set(x, y, col);
        }
}

// ------------------------------------------------------------------ digits
// Unslanted digit box, in sixteenths of a pixel.
constexpr int kDigitH = 176 * Q;
constexpr int kDigitW = 80 * Q;
constexpr int kThick = 18 * Q;
constexpr int kGap = 3 * Q;
// The top leans right by kDigitH / kSlant.
constexpr int kSlant = 8;

struct Segment {
    bool horizontal;
    int centre;  // v of a horizontal segment, u of a vertical one
    int from, to;  // tips along the segment
};

// Segments a to g: top, upper right, lower right, bottom, lower left, upper left, middle.
const Segment kSegments[7] = {
    {true, kThick / 2, kThick / 2 + kGap, kDigitW - kThick / 2 - kGap},
    {false, kDigitW - kThick / 2, kThick / 2 + kGap, kDigitH / 2 - kGap},
    {false, kDigitW - kThick / 2, kDigitH / 2 + kGap, kDigitH - kThick / 2 - kGap},
    {true, kDigitH - kThick / 2, kThick / 2 + kGap, kDigitW - kThick / 2 - kGap},
    {false, kThick / 2, kDigitH / 2 + kGap, kDigitH - kThick / 2 - kGap},
    {false, kThick / 2, kThick / 2 + kGap, kDigitH / 2 - kGap},
    {true, kDigitH / 2, kThick / 2 + kGap, kDigitW - kThick / 2 - kGap},
};

// Whether the point (u8 = 8u, v) of an unslanted digit lies in the segment:
// a hexagon with pointed tips, so that neighbours part on a diagonal.
bool InSegment(const Segment& s, long u8, long v) {
    const long along8 = s.horizontal ? u8 : 8 * v;
    const long across8 = s.horizontal ? 8 * v : u8;
    const long off8 = std::labs(across8 - 8L * s.centre);
    if (off8 > 8L * kThick / 2) return false;
    return along8 >= 8L * s.from + off8 && along8 <= 8L * s.to - off8;
}

// Pixel coordinates of an unslanted digit point.
int DigitX(int x0, int u, int v) { return (x0 * Q + u + (kDigitH - v) / kSlant) / Q; }
int DigitY(int y0, int v) { return (y0 * Q + v) / Q; }

// Draws digit d with its unslanted top-left corner at (x0, y0) into the
// element map; returns the seed of each segment.
void DrawDigit(Canvas& c, std::vector<int>& owner, int x0, int y0, int number0, std::vector<HotSpot>& spots) {
    const int right = x0 + (kDigitW + kDigitH / kSlant) / Q + 2;
    const int bottom = y0 + kDigitH / Q + 1;
    for (int s = 0; s < 7; ++s) {
        const Segment& seg = kSegments[s];
        const int number = number0 + s + 1;
        for (int y = y0; y < bottom; ++y)
            for (int x = x0; x < right; ++x) {
                const long v = SampleX(y) - static_cast<long>(y0) * Q;
                const long u8 = 8L * (SampleX(x) - static_cast<long>(x0) * Q) - (kDigitH - v) * 8 / kSlant;
                if (InSegment(seg, u8, v)) {
                    c.set(x, y, kDigitOn);
                    owner[static_cast<size_t>(y) * kWidth + x] = number;
                }
            }
        const int u = seg.horizontal ? kDigitW / 2 : seg.centre;
        const int v = seg.horizontal ? seg.centre : (seg.from + seg.to) / 2;
        spots.push_back({number, DigitX(x0, u, v), DigitY(y0, v)});
    }
}

// A colon: two slanted squares in the unlit digit colour.
void DrawColon(Canvas& c, int cx, int y0) {
    constexpr int kDot = 12 * Q;
    for (int v : {kDigitH * 30 / 100, kDigitH * 70 / 100})
        for (int y = y0; y < y0 + kDigitH / Q; ++y)
            for (int x = cx - 40; x < cx + 40; ++x) {
                const long vv = SampleX(y) - static_cast<long>(y0) * Q;
                const long uu = SampleX(x) - static_cast<long>(cx) * Q - (kDigitH - vv) / kSlant;
                if (std::labs(uu) <= kDot / 2 && std::labs(vv - v) <= kDot / 2) c.set(x, y, kDigitOff);
            }
}

// ------------------------------------------------------------------ lamps
constexpr int kLampW = 46, kLampH = 20, kLampR = 8;

void DrawLamp(Canvas& c, std::vector<int>& owner, int cx, int cy, const LampInfo& lamp, std::vector<HotSpot>& spots) {
    const int x0 = cx - kLampW / 2, y0 = cy - kLampH / 2, x1 = x0 + kLampW, y1 = y0 + kLampH;
    // Recessed socket: shadow at the top left, light at the bottom right.
    RoundRect(c, x0 - 5, y0 - 5, x1 + 5, y1 + 5, kLampR + 5, kRim2);
    RoundRect(c, x0 - 5, y0 - 5, x1 + 4, y1 + 4, kLampR + 5, kRim1);
    RoundRect(c, x0 - 4, y0 - 4, x1 + 4, y1 + 4, kLampR + 4, kSocket);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (InRoundRect(SampleX(x), SampleX(y), x0, y0, x1, y1, kLampR)) {
                c.set(x, y, kLampOn);
                owner[static_cast<size_t>(y) * kWidth + x] = lamp.number;
            }
    // A glint on the glass.
    RoundRect(c, x0 + 7, y0 + 3, x0 + 21, y0 + 7, 2, kGlint);
    spots.push_back({lamp.number, cx + 6, cy + 3});
    CentredText(c, cx, y1 + 12, lamp.label, kLabel);
}

// ------------------------------------------------------------------ checks
bool Lightable(uint8_t c) { return c >= 8; }

// Keeps each element to its largest 4-connected part: tips of the pointed
// segments can leave single pixels joined only at a corner.
void TrimElements(Canvas& c, std::vector<int>& owner) {
    std::vector<int> comp(owner.size(), -1);
    std::vector<size_t> stack;
    int next = 0;
    std::vector<std::pair<int, size_t>> parts;  // (number, size) per component
    for (size_t i = 0; i < owner.size(); ++i) {
        if (owner[i] == 0 || comp[i] >= 0) continue;
        size_t n = 0;
        stack.push_back(i);
        comp[i] = next;
        while (!stack.empty()) {
            const size_t j = stack.back();
            stack.pop_back();
            ++n;
            const int x = static_cast<int>(j % kWidth), y = static_cast<int>(j / kWidth);
            const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= kWidth || ny[k] >= kHeight) continue;
                const size_t m = static_cast<size_t>(ny[k]) * kWidth + nx[k];
                if (owner[m] == owner[i] && comp[m] < 0) {
                    comp[m] = next;
                    stack.push_back(m);
                }
            }
        }
        parts.push_back({owner[i], n});
        ++next;
    }
    for (size_t i = 0; i < owner.size(); ++i) {
        if (owner[i] == 0) continue;
        size_t best = 0;
        for (const auto& p : parts)
            if (p.first == owner[i]) best = std::max(best, p.second);
        if (parts[comp[i]].second != best) {
            // A stray corner pixel takes the colour behind the digits.
            c.set(static_cast<int>(i % kWidth), static_cast<int>(i / kWidth), kWindow);
            owner[i] = 0;
        }
    }
}

// Every pixel of an element: no lightable pixel of anything else among its
// eight neighbours.
void CheckSeparation(const Canvas& c, const std::vector<int>& owner) {
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int o = owner[static_cast<size_t>(y) * kWidth + x];
            if (o == 0) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight) continue;
                    const int no = owner[static_cast<size_t>(ny) * kWidth + nx];
                    if (no != o && (no != 0 || Lightable(c.get(nx, ny))))
                        throw std::logic_error("element " + std::to_string(o) + " touches other lit pixels at " +
                                               std::to_string(x) + "," + std::to_string(y));
                }
        }
}

}  // namespace

Panel DrawPanel() {
    Canvas c;
    std::vector<int> owner(static_cast<size_t>(kWidth) * kHeight, 0);
    Panel p;

    DrawRim(c);

    // Display window: a white frame around the dark glass.
    constexpr int wx0 = 22, wy0 = 22, wx1 = 618, wy1 = 264;
    RoundRect(c, wx0, wy0, wx1, wy1, 10, kFrame);
    RoundRect(c, wx0 + 2, wy0 + 2, wx1 - 2, wy1 - 2, 8, kRim1);
    RoundRect(c, wx0 + 3, wy0 + 3, wx1 - 2, wy1 - 2, 7, kWindow);

    // Digits: M:SS:hh, in groups.
    constexpr int kAdvance = 80 + 18;  // digit to digit in a group
    constexpr int kColon = 80 + 46;  // digit to digit across a colon
    const int span = 2 * kColon + 2 * kAdvance + kDigitW / Q + (kDigitH / kSlant) / Q;
    const int dx0 = (wx0 + wx1) / 2 - span / 2;
    const int dy0 = 46;
    const int xs[5] = {dx0, dx0 + kColon, dx0 + kColon + kAdvance, dx0 + 2 * kColon + kAdvance,
                       dx0 + 2 * kColon + 2 * kAdvance};
    for (int d = 0; d < 5; ++d) DrawDigit(c, owner, xs[d], dy0, (d + 1) * 100, p.spots);
    DrawColon(c, xs[0] + 80 + (kColon - 80) / 2, dy0);
    DrawColon(c, xs[2] + 80 + (kColon - 80) / 2, dy0);
    Text(c, wx1 - 14 - TextWidth("QUOLBRIX", 1), wy1 - 16, "QUOLBRIX", kLabel);

    // Lamp plate.
    constexpr int px0 = 22, py0 = 276, px1 = 618, py1 = 378;
    RoundRect(c, px0, py0, px1, py1, 6, kRim1);
    RoundRect(c, px0 + 1, py0 + 1, px1, py1, 6, kRim3);
    RoundRect(c, px0 + 1, py0 + 1, px1 - 1, py1 - 1, 5, kPlate);
    const int pitch = (px1 - px0) / 7;
    for (int i = 0; i < 7; ++i) DrawLamp(c, owner, px0 + pitch * i + pitch / 2, 320, kLamps[i], p.spots);

    TrimElements(c, owner);
    CheckSeparation(c, owner);
    for (const HotSpot& s : p.spots)
        if (owner[static_cast<size_t>(s.y) * kWidth + s.x] != s.number)
            throw std::logic_error("seed of element " + std::to_string(s.number) + " is not on it");

    p.image.width = kWidth;
    p.image.height = kHeight;
    p.image.colors = 16;
    p.image.palette = {
        {12, 10, 9},  // 0 window
        {62, 30, 10},  // 1 digit, unlit
        {72, 14, 12},  // 2 lamp, unlit
        {36, 38, 44},  // 3 face
        {150, 146, 136},  // 4 lettering
        {34, 35, 40},  // 5 rim, deepest shade
        {92, 96, 106},  // 6 rim, shade
        {14, 14, 16},  // 7 lamp socket
        {0, 0, 0},  // 8 unused
        {255, 168, 32},  // 9 digit, lit
        {255, 38, 26},  // 10 lamp, lit
        {52, 55, 63},  // 11 plate
        {255, 214, 200},  // 12 glint on a lit lamp
        {158, 163, 173},  // 13 rim, face
        {218, 222, 230},  // 14 rim, highlight
        {255, 255, 255},  // 15 frame
    };
    p.image.pixels = std::move(c.pixels());
    return p;
}

std::string HotSpotText(const std::vector<HotSpot>& spots) {
    std::string s;
    for (const HotSpot& h : spots)
        s += std::to_string(h.number) + " " + std::to_string(h.x) + " " + std::to_string(h.y) + "\n";
    return s;
}

std::vector<uint8_t> PanelMag(const Panel& p) {
    MagEncodeOptions opt;
    opt.comment = "Quolbrix countdown panel";
    return MagEncode(p.image, opt);
}

}  // namespace panel
