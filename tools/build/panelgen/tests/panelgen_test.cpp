// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "mag/magload.h"
#include "platform/services.h"
#include "testing/fakes.h"
#include "tools/build/panelgen/panel.h"

namespace {

const std::string kResources = std::string(QUOLBRIX_SOURCE_DIR) + "/resources/";

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The committed picture as the program loads it, and its hot-spot list.
class PanelDataFiles : public ::testing::Test {
protected:
    // Runs once for the suite. The tests share the decoded picture and the list, and must treat
    // both as read-only.
    static void SetUpTestSuite() {
        // Records message boxes during the load, so a load that returns 0 but still shows one
        // fails the count check below. The local shared pointer keeps the recorder readable after
        // the service is replaced.
        auto boxes = std::make_shared<layer::testing::RecordingMessageBox>();
        layer::SetMessageBoxService(boxes);
        BITMAPINFO* info = nullptr;
        void* bits = nullptr;
        ASSERT_EQ(MagLoad((kResources + "qolbreal").c_str(), info, bits), 0);
        layer::SetMessageBoxService(nullptr);
        ASSERT_EQ(boxes->count, 0);
        image_ = new IndexedImage(ImageFromDib(info, bits));
        // Must be read before info is freed.
        bitCount_ = info->bmiHeader.biBitCount;
        std::free(info);
        std::free(bits);

        std::istringstream in(ReadAll(kResources + "qolbreal.hsp"));
        std::string line;
        spots_ = new std::vector<panel::HotSpot>;
        while (std::getline(in, line)) {
            panel::HotSpot s;
            // A line without three leading integers is skipped here; the line count in
            // ListHoldsEveryElementOnce exposes it.
            if (std::sscanf(line.c_str(), "%d %d %d", &s.number, &s.x, &s.y) == 3) spots_->push_back(s);
        }
    }
    static void TearDownTestSuite() {
        delete image_;
        delete spots_;
    }

    static int At(int x, int y) { return image_->at(x, y); }
    // Covers more than lit elements: the plate (11), the rims (13, 14) and the frame (15) count
    // too, so artwork has to keep elements apart from those as well.
    static bool Lightable(int x, int y) { return At(x, y) >= 8; }

    // The 4-connected region of lightable pixels around a seed, one flag per pixel.
    static std::vector<bool> Region(const panel::HotSpot& s) {
        // The picture is not changed during this fill, so these flags are what make it end. They
        // are row-major, y * width + x, and stay all false when the seed is not lightable.
        std::vector<bool> in(image_->pixels.size(), false);
        std::vector<std::pair<int, int>> stack{{s.x, s.y}};
        while (!stack.empty()) {
            auto [x, y] = stack.back();
            stack.pop_back();
            if (x < 0 || y < 0 || x >= image_->width || y >= image_->height) continue;
            const size_t i = static_cast<size_t>(y) * image_->width + x;
            if (in[i] || !Lightable(x, y)) continue;
            in[i] = true;
            stack.insert(stack.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
        }
        return in;
    }

    static IndexedImage* image_;
    static int bitCount_;
    static std::vector<panel::HotSpot>* spots_;
};
IndexedImage* PanelDataFiles::image_ = nullptr;
int PanelDataFiles::bitCount_ = 0;
std::vector<panel::HotSpot>* PanelDataFiles::spots_ = nullptr;

// Holds only while drawing and encoding give the same bytes on every run; any artwork change needs
// the committed files regenerated.
TEST(PanelGenerator, ReproducesTheCommittedFilesByteForByte) {
    const panel::Panel p = panel::DrawPanel();
    const std::vector<uint8_t> mag = panel::PanelMag(p);
    const std::string committed = ReadAll(kResources + "qolbreal.mag");
    ASSERT_FALSE(committed.empty()) << "resources/qolbreal.mag is missing";
    // Compared inside EXPECT_TRUE so that a mismatch prints the message and not the binary
    // contents.
    EXPECT_TRUE(std::string(mag.begin(), mag.end()) == committed)
        << "resources/qolbreal.mag differs from what tools/build/panelgen draws; run panelgen resources";
    EXPECT_EQ(panel::HotSpotText(p.spots), ReadAll(kResources + "qolbreal.hsp"));
}

TEST_F(PanelDataFiles, DecodesToTheGeneratedPanel) {
    EXPECT_EQ(bitCount_, 4);
    EXPECT_EQ(image_->width, 640);
    EXPECT_EQ(image_->height, 400);
    const panel::Panel p = panel::DrawPanel();
    EXPECT_EQ(image_->palette, p.image.palette);
    EXPECT_TRUE(image_->pixels == p.image.pixels);
    // Well compressed: the raw pixels are 128000 bytes.
    EXPECT_LT(ReadAll(kResources + "qolbreal.mag").size(), 128000u / 8);
}

TEST_F(PanelDataFiles, ListHoldsEveryElementOnce) {
    // A multiset keeps duplicates, so a number listed twice fails the comparison just as a missing
    // one does.
    std::multiset<int> numbers;
    for (const panel::HotSpot& s : *spots_) numbers.insert(s.number);
    // Lamp numbers skip 3 and 4. With the digit segments 101 to 107 up to 501 to 507 this makes 7
    // + 35 = 42 elements.
    std::multiset<int> want = {1, 2, 5, 6, 7, 8, 9};
    for (int d = 1; d <= 5; ++d)
        for (int s = 1; s <= 7; ++s) want.insert(d * 100 + s);
    EXPECT_EQ(numbers, want);
    // Every line is a seed line.
    std::istringstream in(ReadAll(kResources + "qolbreal.hsp"));
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) ++lines;
    EXPECT_EQ(lines, 42);
}

TEST_F(PanelDataFiles, SeedsLieWellInsideLightablePixels) {
    for (const panel::HotSpot& s : *spots_) {
        // Fatal because the 5 x 5 block below is indexed without bounds checks: x = 637 still
        // reaches column 639, the last one.
        ASSERT_TRUE(s.x >= 2 && s.y >= 2 && s.x < 638 && s.y < 398) << s.number;
        EXPECT_TRUE(Lightable(s.x, s.y)) << s.number;
        // Testing the block against the region, and not just for lightable colours, proves that
        // its pixels are connected to the seed.
        const std::vector<bool> r = Region(s);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                EXPECT_TRUE(r[static_cast<size_t>(s.y + dy) * 640 + s.x + dx]) << s.number << " " << dx << "," << dy;
    }
}

TEST_F(PanelDataFiles, RegionsAreDisjointHoldOneSeedAndCoverAllLitColour) {
    // Element number per pixel, with 0 for none; this works because element numbers start at 1.
    std::vector<int> owner(image_->pixels.size(), 0);
    for (const panel::HotSpot& s : *spots_) {
        const std::vector<bool> r = Region(s);
        for (size_t i = 0; i < r.size(); ++i)
            if (r[i]) {
                // Two seeds inside one connected shape yield the same region, so the second one
                // fails here at its first pixel.
                ASSERT_EQ(owner[i], 0) << "elements " << owner[i] << " and " << s.number << " share pixels";
                owner[i] = s.number;
            }
        for (const panel::HotSpot& t : *spots_)
            if (t.number != s.number) {
                EXPECT_FALSE(r[static_cast<size_t>(t.y) * 640 + t.x]) << s.number << " " << t.number;
            }
    }
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            const int c = At(x, y);
            // The converse check: lit digit or lamp colour outside every region could never be
            // switched off by a fill from a seed.
            if (c == 9 || c == 10) {
                EXPECT_NE(owner[static_cast<size_t>(y) * 640 + x], 0) << x << "," << y;
            }
        }
    // Digit segments are all digit colour, lamps lamp colour (with a glint).
    for (size_t i = 0; i < owner.size(); ++i) {
        // Numbers from 100 up are digit segments, lower ones lamps.
        if (owner[i] >= 100) {
            EXPECT_EQ(image_->pixels[i], 9) << owner[i];
        } else if (owner[i] > 0) {
            EXPECT_TRUE(image_->pixels[i] == 10 || image_->pixels[i] == 12) << owner[i];
        }
    }
}

// Stricter than the fill needs. A lightable pixel directly beside a region already belongs to it,
// so just diagonal contact can fail: with (10,10) in the region and (11,11) lightable, the fill
// does not cross if (11,10) and (10,11) are unlit, yet this test rejects it.
TEST_F(PanelDataFiles, NoElementTouchesOtherLightablePixelsEvenDiagonally) {
    for (const panel::HotSpot& s : *spots_) {
        const std::vector<bool> r = Region(s);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) {
                if (!r[static_cast<size_t>(y) * 640 + x]) continue;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= 640 || ny >= 400) continue;
                        if (!r[static_cast<size_t>(ny) * 640 + nx]) {
                            ASSERT_FALSE(Lightable(nx, ny)) << "element " << s.number << " at " << x << "," << y;
                        }
                    }
            }
    }
}

TEST_F(PanelDataFiles, SegmentsFollowTheLettering) {
    // Looking up an absent number would insert a spot at 0,0, so these comparisons rely on the
    // list being complete.
    std::map<int, panel::HotSpot> by;
    for (const panel::HotSpot& s : *spots_) by[s.number] = s;
    for (int d = 1; d <= 5; ++d) {
        // Letters a to g map to segments 1 to 7, so 'g' of digit 2 is element 207. The order
        // checks compare seed points only, and a smaller y is higher up.
        const auto seg = [&](char letter) { return by[d * 100 + (letter - 'a') + 1]; };
        EXPECT_LT(seg('a').y, seg('g').y) << d;
        EXPECT_LT(seg('g').y, seg('d').y) << d;
        EXPECT_LT(seg('b').y, seg('c').y) << d;
        EXPECT_LT(seg('f').y, seg('e').y) << d;
        EXPECT_GT(seg('b').x, seg('f').x) << d;
        EXPECT_GT(seg('c').x, seg('e').x) << d;
        EXPECT_GT(seg('b').y, seg('a').y) << d;
        EXPECT_LT(seg('b').y, seg('g').y) << d;
        if (d > 1) {
            EXPECT_GT(seg('a').x, by[(d - 1) * 100 + 1].x) << "digits run left to right";
        }
    }
    // Lamps in a row below the digits.
    for (int n : {1, 2, 5, 6, 7, 8, 9}) EXPECT_GT(by[n].y, by[504].y + 20) << n;
}

TEST_F(PanelDataFiles, UnlitColoursAreDimPartnersAndOneMinuteColourStandsOut) {
    // Weighted brightness, in which green counts most and blue least.
    const auto lum = [](const MagRgb& c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; };
    // Sum of the channel differences, from 0 for equal colours to 765 for black against white.
    const auto dist = [](const MagRgb& a, const MagRgb& b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    };
    const std::vector<MagRgb>& pal = image_->palette;
    for (int lit : {9, 10}) {
        const MagRgb on = pal[lit], off = pal[lit - 8];
        // The unlit partner must have less than a third of the lit brightness, and the next checks
        // allow no channel of it to exceed the lit one.
        EXPECT_LT(lum(off) * 3, lum(on)) << lit;
        EXPECT_LE(off.r, on.r);
        EXPECT_LE(off.g, on.g);
        EXPECT_LE(off.b, on.b);
        EXPECT_GT(on.r, on.b) << "a warm colour";
        EXPECT_GT(off.r, off.b) << "the same hue, dimmed";
    }
    // The colour the preview puts in palette entry 9. It has to differ from the normal lit digit,
    // and by a wider margin from unlit segments and the window behind them, so that digits stay
    // readable.
    const MagRgb minute{255, 102, 0};
    EXPECT_GT(dist(minute, pal[9]), 60);
    EXPECT_GT(dist(minute, pal[1]), 250);
    EXPECT_GT(dist(minute, pal[0]), 250);
}

}  // namespace
