// SPDX-License-Identifier: MIT
#include "magtool/magenc.h"

#include <stdexcept>

namespace {

// Copy positions of the format (units to the left, lines upward).
constexpr int kPosition[16][2] = {
    {0, 0}, {1, 0}, {2, 0}, {4, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2},
    {2, 2}, {0, 4}, {1, 4}, {2, 4}, {0, 8}, {1, 8}, {2, 8}, {0, 16},
};
// Near positions first: they match most often in drawn pictures.
constexpr int kPreference[15] = {4, 1, 2, 5, 6, 3, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Short text is filled up with blanks and text that is too long throws instead of being cut, so a
// call adds exactly width bytes and what follows keeps its place.
void Fixed(std::vector<uint8_t>& out, const std::string& text, size_t width, const char* what) {
    if (text.size() > width)
        throw std::invalid_argument(std::string(what) + " is longer than " + std::to_string(width) + " bytes");
    for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : ' ');
}

// MagEncode ends the comment with 0x1A, so the same byte inside a text would end it early and the
// header would be looked for in the wrong place.
void CheckText(const std::string& text, const char* what) {
    for (char c : text)
        if (c == 0x00 || c == 0x1A) throw std::invalid_argument(std::string(what) + " holds a byte 0x00 or 0x1A");
}

// Low byte first; bits above the sixteenth are dropped, so the caller must keep v in range.
void Put16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

std::vector<uint8_t> MagEncode(const IndexedImage& image, const MagEncodeOptions& options) {
    const int w = image.width, h = image.height;
    if (image.colors != 16 && image.colors != 256) throw std::invalid_argument("a MAG picture has 16 or 256 colours");
    const bool c256 = image.colors == 256;
    // Two units share one flag byte, and a unit holds 4 pixels at 16 colours or 2 at 256, so a
    // line must fill whole pairs.
    const int align = c256 ? 4 : 8;
    if (w <= 0 || h <= 0) throw std::invalid_argument("the picture is empty");
    if (w % align != 0)
        throw std::invalid_argument("the width " + std::to_string(w) + " is not a multiple of " +
                                    std::to_string(align));
    // Units per line: 640 pixels at 16 colours give 160 units and 80 flag bytes.
    const int sizex = c256 ? w / 2 : w / 4;
    const int fcols = sizex / 2;
    if (fcols > 800) throw std::invalid_argument("the picture is wider than 800 flag bytes per line");
    // The header stores h - 1 in 16 bits, so 65536 lines is the most it can express.
    if (h > 65536) throw std::invalid_argument("the picture has more than 65536 lines");
    if (image.pixels.size() != static_cast<size_t>(w) * h)
        throw std::invalid_argument("the pixel count does not match the size");
    if (image.palette.size() > static_cast<size_t>(image.colors))
        throw std::invalid_argument("the palette has more entries than colours");
    // With 16 colours, an index above 15 would spill into its neighbour's nibble when packed.
    for (uint8_t p : image.pixels)
        if (p >= image.colors) throw std::invalid_argument("a pixel index is out of the colour range");
    CheckText(options.machine, "the machine code");
    CheckText(options.user, "the user name");
    CheckText(options.comment, "the comment");

    // Pack the pixels into 2-byte units, left pixel in the high nibble.
    const size_t nunits = static_cast<size_t>(sizex) * h;
    std::vector<uint16_t> units(nunits);
    for (int y = 0; y < h; ++y)
        for (int u = 0; u < sizex; ++u) {
            const uint8_t* p = &image.pixels[static_cast<size_t>(y) * w + (c256 ? 2 * u : 4 * u)];
            // Pixels 1, 2, 3, 4 give b0 = 0x12 and b1 = 0x34, so the unit is 0x3412; Put16 later
            // writes 12 34, back in pixel order.
            const unsigned b0 = c256 ? p[0] : (p[0] << 4) | p[1];
            const unsigned b1 = c256 ? p[1] : (p[2] << 4) | p[3];
            units[static_cast<size_t>(y) * sizex + u] = static_cast<uint16_t>(b0 | (b1 << 8));
        }

    int offset[16];
    // Distances back in the run of units: with 160 units per line, position 5 (one left, one up)
    // is 161.
    for (int i = 0; i < 16; ++i) offset[i] = kPosition[i][0] + kPosition[i][1] * sizex;

    // Pick a copy position for every unit. The line above's choice comes
    // first, so that unchanged flags cost nothing in flag B.
    std::vector<uint8_t> nibble(nunits, 0);
    std::vector<uint8_t> pixelData;
    for (size_t i = 0; i < nunits; ++i) {
        // The test d <= i comes first because it keeps units[i - d] from reaching before the first
        // unit.
        auto matches = [&](int v) {
            const size_t d = static_cast<size_t>(offset[v]);
            return d <= i && units[i - d] == units[i];
        };
        int chosen = 0;
        const int above = i >= static_cast<size_t>(sizex) ? nibble[i - sizex] : 0;
        // Zero must be ruled out here: its offset is 0, so it would match every unit with itself.
        if (above != 0 && matches(above)) {
            chosen = above;
        } else {
            for (int v : kPreference)
                if (matches(v)) {
                    chosen = v;
                    break;
                }
        }
        nibble[i] = static_cast<uint8_t>(chosen);
        // Only units without a copy source are stored, in scan order; nibble 0 tells the reader to
        // take the next one.
        if (chosen == 0) Put16(pixelData, units[i]);
    }

    // Flag bytes, XORed with the line above; flag A marks the non-zero ones.
    std::vector<uint8_t> flagA, flagB;
    // Starts at zero, so the flags of the first line go through the XOR unchanged.
    std::vector<uint8_t> prev(fcols, 0);
    unsigned bit = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < fcols; ++x) {
            const size_t i = static_cast<size_t>(y) * sizex + 2 * x;
            const uint8_t f = static_cast<uint8_t>((nibble[i] << 4) | nibble[i + 1]);
            // The bit count runs on across line ends, so flag A has no padding per line, only in
            // its last byte.
            if (bit % 8 == 0) flagA.push_back(0);
            if (f != prev[x]) {
                // Highest bit first: flag 10 sets 0x20 in the second byte.
                flagA.back() |= static_cast<uint8_t>(0x80u >> (bit % 8));
                flagB.push_back(static_cast<uint8_t>(f ^ prev[x]));
                prev[x] = f;
            }
            ++bit;
        }

    // The array also holds a terminating zero, which the copy of 8 bytes leaves out.
    const char sig[] = "MAKI02  ";
    std::vector<uint8_t> out(sig, sig + 8);
    Fixed(out, options.machine, 4, "the machine code");
    Fixed(out, options.user, 18, "the user name");
    out.insert(out.end(), options.comment.begin(), options.comment.end());
    out.push_back(0x1A);

    const uint32_t palBytes = 3u * image.colors;
    // Offsets count from the header marker, not from the file start, so the comment's length
    // doesn't affect them. The fields below take 32 bytes; with 48 palette bytes, flag A starts at
    // 80.
    const uint32_t flaga = 32 + palBytes;
    const uint32_t flagb = flaga + static_cast<uint32_t>(flagA.size());
    const uint32_t pixel = flagb + static_cast<uint32_t>(flagB.size());
    out.push_back(0);  // header marker
    out.push_back(0);  // machine
    out.push_back(0);  // machine-dependent flags
    out.push_back(c256 ? 0x80 : 0x00);
    Put16(out, 0);
    Put16(out, 0);
    // The corner is inclusive: a 640 x 400 picture stores 639 and 399.
    Put16(out, static_cast<unsigned>(w - 1));
    Put16(out, static_cast<unsigned>(h - 1));
    Put32(out, flaga);
    Put32(out, flagb);
    // Flag A's size has no field of its own; it is the gap between the two flag offsets.
    Put32(out, static_cast<uint32_t>(flagB.size()));
    Put32(out, pixel);
    Put32(out, static_cast<uint32_t>(pixelData.size()));
    // Writes the full table even for a short palette, since flaga counts 3 bytes for each colour.
    // The order is green, red, blue.
    for (int i = 0; i < image.colors; ++i) {
        const MagRgb c = i < static_cast<int>(image.palette.size()) ? image.palette[i] : MagRgb{};
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(c.b);
    }
    // These three blocks must follow in the order the offsets were added up.
    out.insert(out.end(), flagA.begin(), flagA.end());
    out.insert(out.end(), flagB.begin(), flagB.end());
    out.insert(out.end(), pixelData.begin(), pixelData.end());
    return out;
}

// Reads a full table of 16 or 256 entries from info, whatever its header says about colours used.
// The result holds copies, so the caller may free both blocks afterwards.
IndexedImage ImageFromDib(const BITMAPINFO* info, const void* bits) {
    const BITMAPINFOHEADER& bh = info->bmiHeader;
    if (bh.biBitCount != 4 && bh.biBitCount != 8)
        throw std::invalid_argument("the bitmap is not 4 or 8 bits per pixel");
    IndexedImage img;
    img.width = bh.biWidth;
    img.height = bh.biHeight;
    img.colors = bh.biBitCount == 4 ? 16 : 256;
    for (int i = 0; i < img.colors; ++i)
        img.palette.push_back({info->bmiColors[i].rgbRed, info->bmiColors[i].rgbGreen, info->bmiColors[i].rgbBlue});
    const size_t rowBytes = static_cast<size_t>(img.width) * bh.biBitCount / 8;
    img.pixels.resize(static_cast<size_t>(img.width) * img.height);
    const uint8_t* b = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < img.height; ++y) {
        const uint8_t* row = b + static_cast<size_t>(img.height - 1 - y) * rowBytes;
        for (int x = 0; x < img.width; ++x)
            img.pixels[static_cast<size_t>(y) * img.width + x] =
                bh.biBitCount == 8 ? row[x] : static_cast<uint8_t>((x % 2) ? row[x / 2] & 0x0F : row[x / 2] >> 4);
    }
    return img;
}
