// SPDX-License-Identifier: MIT
#include "magtool/magenc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>

#include "mag/magload.h"
#include "platform/services.h"
#include "testing/fakes.h"

namespace {

// Tests the MAG encoder mainly by encoding generated pictures, decoding them with the program's
// decoder and comparing size, palette and pixels. The fixture installs a recording message box for
// each test, so a decoder complaint shows up as a recorded text and fails the round trip. Pictures
// come from a helper that evaluates a function at each pixel; random and patterned ones run over
// several sizes as parameterised tests. The remaining tests read the encoded bytes for layout and
// size, and check that unsuitable input is refused with an exception.
class MagEncodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        boxes = std::make_shared<layer::testing::RecordingMessageBox>();
        layer::SetMessageBoxService(boxes);
    }
    void TearDown() override { layer::SetMessageBoxService(nullptr); }

    // Encodes, decodes with the real decoder and expects the same picture.
    std::vector<uint8_t> RoundTrip(const IndexedImage& img) {
        const std::vector<uint8_t> file = MagEncode(img);
        // Exactly the file's bytes, so that the decoder reading past them is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size()]);
        std::memcpy(exact.get(), file.data(), file.size());
        BITMAPINFO* info = nullptr;
        void* bits = nullptr;
        EXPECT_EQ(MagDecode(exact.get(), file.size(), "enc.mag", info, bits), 0);
        EXPECT_TRUE(boxes->texts().empty()) << (boxes->texts().empty() ? "" : boxes->texts()[0]);
        // Without a decoded header there is nothing to compare; the checks above have to report
        // the failure. Both blocks are released with free here, once the picture has been copied
        // out.
        if (!info) return file;
        IndexedImage back = ImageFromDib(info, bits);
        std::free(info);
        std::free(bits);
        IndexedImage want = img;
        // The encoder accepts a short palette while the decoded one has an entry for each colour,
        // so the expected palette is padded to the full count before comparing.
        want.palette.resize(img.colors);
        EXPECT_EQ(back.width, want.width);
        EXPECT_EQ(back.height, want.height);
        EXPECT_EQ(back.palette, want.palette);
        EXPECT_TRUE(back.pixels == want.pixels) << img.width << "x" << img.height;
        return file;
    }

    std::shared_ptr<layer::testing::RecordingMessageBox> boxes;
};

// The function's result is reduced modulo the colour count, so it may exceed the range but must
// not be negative. A zero side gives an empty pixel vector, which the rejection test relies on.
IndexedImage Make(int w, int h, int colors, const std::function<int(int, int)>& f) {
    IndexedImage img;
    img.width = w;
    img.height = h;
    img.colors = colors;
    for (int i = 0; i < colors; ++i)
        img.palette.push_back(
            {static_cast<uint8_t>(i * 17), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 5)});
    img.pixels.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(f(x, y) % colors);
    return img;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is widened to unsigned before the shift, since a value of 0x80 or more moved up
    // 24 bits does not fit a signed int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

struct Size {
    int w, h;
};
class MagRandomRoundTrip : public MagEncodeTest, public ::testing::WithParamInterface<Size> {};

TEST_P(MagRandomRoundTrip, SixteenColours) {
    // The seed depends only on the size, so a failing case repeats with the same pixels: 640 x 41
    // seeds with 640041.
    std::mt19937 rng(GetParam().w * 1000 + GetParam().h);
    RoundTrip(Make(GetParam().w, GetParam().h, 16, [&](int, int) { return static_cast<int>(rng() % 16); }));
}

TEST_P(MagRandomRoundTrip, SixteenColoursFewDistinctUnits) {
    // Few colours, so copies of every distance turn up.
    std::mt19937 rng(GetParam().w + GetParam().h);
    // Pixels are 0 or 9. A two-byte unit holds four of them, so only 16 different units can occur
    // and repeats are frequent.
    RoundTrip(Make(GetParam().w, GetParam().h, 16, [&](int, int) { return static_cast<int>(rng() % 2) * 9; }));
}

TEST_P(MagRandomRoundTrip, TwoHundredFiftySixColours) {
    std::mt19937 rng(GetParam().w * 7 + GetParam().h);
    // Halving keeps the bytes per line equal to the 16-colour case: 640 pixels of 4 bits and 320
    // pixels of 8 bits both take 320 bytes.
    const int w = GetParam().w / 2;  // 256-colour lines of twice the units
    RoundTrip(Make(w, GetParam().h, 256, [&](int, int) { return static_cast<int>(rng() % 256); }));
    RoundTrip(Make(w, GetParam().h, 256, [&](int, int) { return static_cast<int>(rng() % 3) * 100; }));
}

INSTANTIATE_TEST_SUITE_P(Sizes, MagRandomRoundTrip,
                         ::testing::Values(Size{8, 1}, Size{8, 33}, Size{16, 3}, Size{24, 17}, Size{72, 5},
                                           Size{136, 19}, Size{640, 41}, Size{800, 7}, Size{800, 101}),
                         [](const ::testing::TestParamInfo<Size>& i) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, hence the plain x between the numbers.
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

struct Pattern {
    // Becomes part of the test name, so it must be unique in the list and free of spaces and
    // punctuation.
    const char* name;
    // A plain function pointer, so the lambdas in the list cannot capture anything.
    int (*f)(int, int);
};
class MagStructuredRoundTrip : public MagEncodeTest, public ::testing::WithParamInterface<Pattern> {};

TEST_P(MagStructuredRoundTrip, AtSeveralSizes) {
    const Size sizes[] = {{8, 1}, {8, 9}, {40, 23}, {184, 51}, {640, 399}, {800, 17}};
    for (Size s : sizes) RoundTrip(Make(s.w, s.h, 16, GetParam().f));
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, MagStructuredRoundTrip,
    ::testing::Values(Pattern{"Solid", [](int, int) { return 7; }},
                      Pattern{"VerticalStripes1", [](int x, int) { return x % 2 ? 15 : 0; }},
                      Pattern{"VerticalStripes5", [](int x, int) { return (x / 5) % 3 + 4; }},
                      Pattern{"HorizontalStripes", [](int, int y) { return (y / 3) % 16; }},
                      Pattern{"Checker1", [](int x, int y) { return (x + y) % 2 ? 9 : 1; }},
                      Pattern{"Checker8", [](int x, int y) { return ((x / 8) + (y / 8)) % 2 ? 10 : 2; }},
                      Pattern{"Checker3", [](int x, int y) { return ((x / 3) + (y / 3)) % 2 ? 13 : 5; }},
                      Pattern{"SolidAreas",
                              [](int x, int y) { return x < 100            ? (y < 20 ? 3 : 11)
                                                        : (x * y) % 7 == 0 ? 15
                                                                           : 0; }},
                      Pattern{"Diagonal", [](int x, int y) { return ((x + 2 * y) / 4) % 16; }},
                      Pattern{"Rings", [](int x, int y) { return ((x - 20) * (x - 20) + (y - 10) * (y - 10)) / 50; }}),
    [](const ::testing::TestParamInfo<Pattern>& i) { return std::string(i.param.name); });

TEST_F(MagEncodeTest, SolidPictureNeedsOneNewUnit) {
    const std::vector<uint8_t> file = RoundTrip(Make(640, 400, 16, [](int, int) { return 6; }));
    // Find the header after the comment and read the stream sizes from it.
    size_t at = 26;
    while (file[at] != 0x1A) ++at;
    ++at;
    EXPECT_EQ(Le32(file, at + 28), 2u);  // pixel data: a single unit
    // Little more than flag A itself: one bit per flag byte, 80 x 400 bits.
    EXPECT_LT(file.size(), 4000u + 200u);
}

TEST_F(MagEncodeTest, DrawnPictureIsMuchSmallerThanItsPixels) {
    // Blocks, stripes and slanted bars, the kind of picture the panel is.
    const IndexedImage img = Make(640, 400, 16, [](int x, int y) {
        if (x < 16 || x >= 624 || y < 16 || y >= 384) return (x + y) % 32 < 16 ? 5 : 13;
        if (y > 100 && y < 300 && ((x - y / 5) % 90) < 20) return 9;
        if ((y / 40) % 2 == 0 && (x / 40) % 2 == 0) return 3;
        return 0;
    });
    const std::vector<uint8_t> file = RoundTrip(img);
    // Pixels are held one to a byte, so half their count is the size packed at 4 bits: 128000
    // bytes. The file must stay below an eighth of that, 16000 bytes.
    EXPECT_LT(file.size() * 8, img.pixels.size() / 2) << file.size();
}

TEST_F(MagEncodeTest, FileLayout) {
    IndexedImage img = Make(16, 3, 16, [](int x, int y) { return x + y; });
    img.palette.resize(5);  // the rest are black
    MagEncodeOptions opt;
    opt.machine = "AB";
    opt.user = "someone";
    opt.comment = "a comment";
    const std::vector<uint8_t> f = MagEncode(img, opt);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "MAKI02  ");
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 12), "AB  ");
    EXPECT_EQ(std::string(f.begin() + 12, f.begin() + 30), "someone           ");
    EXPECT_EQ(std::string(f.begin() + 30, f.begin() + 39), "a comment");
    // An assertion that stops the test, because the fixed header position below holds only if the
    // comment ends exactly here.
    ASSERT_EQ(f[39], 0x1A);
    // 8 + 4 + 18 bytes of fixed fields, 9 of comment and the 0x1A make 40.
    const size_t h = 40;
    EXPECT_EQ(f[h + 3], 0x00);  // 16 colours
    EXPECT_EQ(f[h + 4] | (f[h + 5] << 8), 0);
    EXPECT_EQ(f[h + 6] | (f[h + 7] << 8), 0);
    // The right and bottom edges are stored inclusively: 16 x 3 gives 15 and 2.
    EXPECT_EQ(f[h + 8] | (f[h + 9] << 8), 15);
    EXPECT_EQ(f[h + 10] | (f[h + 11] << 8), 2);
    const uint32_t flaga = Le32(f, h + 12), flagb = Le32(f, h + 16), flagbsize = Le32(f, h + 20);
    const uint32_t pixel = Le32(f, h + 24), pixelsize = Le32(f, h + 28);
    // Offsets count from the header start: 32 header bytes, then 16 palette entries of 3 bytes.
    EXPECT_EQ(flaga, 32u + 48u);
    EXPECT_EQ(flagb, flaga + 1);  // 2 flag bytes x 3 lines = 6 bits
    EXPECT_EQ(pixel, flagb + flagbsize);
    // The pixel data is the last part, so its end must be the end of the file.
    EXPECT_EQ(h + pixel + pixelsize, f.size());
    EXPECT_EQ(pixelsize % 2, 0u);
    // Green, red, blue.
    EXPECT_EQ(f[h + 32 + 3 * 2], img.palette[2].g);
    EXPECT_EQ(f[h + 32 + 3 * 2 + 1], img.palette[2].r);
    EXPECT_EQ(f[h + 32 + 3 * 2 + 2], img.palette[2].b);
    // Entry 9 lies past the five that were kept, so it is written as black.
    EXPECT_EQ(f[h + 32 + 3 * 9], 0);
    RoundTrip(img);
}

TEST_F(MagEncodeTest, TwoHundredFiftySixColourHeader) {
    const std::vector<uint8_t> f = MagEncode(Make(4, 1, 256, [](int x, int) { return x * 60; }));
    size_t at = 26;
    while (f[at] != 0x1A) ++at;
    EXPECT_EQ(f[at + 1 + 3], 0x80);
    // The palette is written in full here: 256 entries of 3 bytes are 768.
    EXPECT_EQ(Le32(f, at + 1 + 12), 32u + 768u);
}

TEST_F(MagEncodeTest, RejectsWhatTheDecoderCannotTake) {
    struct Case {
        const char* what;
        std::function<void(IndexedImage&, MagEncodeOptions&)> edit;
    };
    // Each edit breaks one rule and leaves the rest valid. 6408 is a multiple of 8, so only the
    // width limit can refuse it, and 19 characters are one more than the 18-byte user field holds.
    const Case cases[] = {
        {"width 12", [](IndexedImage& i, MagEncodeOptions&) { i = Make(12, 2, 16, [](int, int) { return 0; }); }},
        {"width 6 at 256", [](IndexedImage& i, MagEncodeOptions&) { i = Make(6, 2, 256, [](int, int) { return 0; }); }},
        {"width 0", [](IndexedImage& i, MagEncodeOptions&) { i = Make(0, 2, 16, [](int, int) { return 0; }); }},
        {"height 0", [](IndexedImage& i, MagEncodeOptions&) { i = Make(8, 0, 16, [](int, int) { return 0; }); }},
        {"too wide", [](IndexedImage& i, MagEncodeOptions&) { i = Make(6408, 1, 16, [](int, int) { return 0; }); }},
        {"8 colours", [](IndexedImage& i, MagEncodeOptions&) { i.colors = 8; }},
        {"index 16", [](IndexedImage& i, MagEncodeOptions&) { i.pixels[5] = 16; }},
        {"short pixels", [](IndexedImage& i, MagEncodeOptions&) { i.pixels.pop_back(); }},
        {"palette 17", [](IndexedImage& i, MagEncodeOptions&) { i.palette.resize(17); }},
        {"comment 0x1A", [](IndexedImage&, MagEncodeOptions& o) { o.comment = "a\x1A"; }},
        {"user NUL", [](IndexedImage&, MagEncodeOptions& o) { o.user = std::string("a\0b", 3); }},
        {"user 19", [](IndexedImage&, MagEncodeOptions& o) { o.user = std::string(19, 'u'); }},
    };
    for (const Case& c : cases) {
        // A fresh valid picture for each case, so that one edit cannot cause the exception
        // expected of the next.
        IndexedImage img = Make(16, 2, 16, [](int x, int) { return x; });
        MagEncodeOptions opt;
        c.edit(img, opt);
        EXPECT_THROW(MagEncode(img, opt), std::invalid_argument) << c.what;
    }
    // The widest pictures the decoder takes are fine.
    RoundTrip(Make(6400, 2, 16, [](int x, int) { return x / 3; }));
    RoundTrip(Make(3200, 2, 256, [](int x, int) { return x / 3; }));
}

}  // namespace
