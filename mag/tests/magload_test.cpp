// SPDX-License-Identifier: MIT
#include "mag/magload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "mag/tests/mag_builder.h"
#include "testing/fakes.h"

using layer::testing::RecordingMessageBox;
using magtest::RawMag;
using magtest::SetFlags;

namespace {

class MagTest : public ::testing::Test {
protected:
    void SetUp() override {
        boxes = std::make_shared<RecordingMessageBox>();
        layer::SetMessageBoxService(boxes);
    }
    void TearDown() override {
        layer::SetMessageBoxService(nullptr);
        std::free(info);
        std::free(bits);
    }
    int Decode(const std::vector<uint8_t>& file, const char* name = "t.mag") {
        return MagDecode(file.data(), file.size(), name, info, bits);
    }
    // Colour index of picture point (x, y), origin top-left, of a 16-colour result.
    int Pixel(int x, int y) const {
        const int w = info->bmiHeader.biWidth, h = info->bmiHeader.biHeight;
        const uint8_t* row = static_cast<const uint8_t*>(bits) + static_cast<size_t>(h - 1 - y) * (w / 2);
        return (x % 2) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    }
    // The 2-byte unit u of picture line y, read as a little-endian number.
    unsigned Unit(int u, int y) const {
        const int sizex = info->bmiHeader.biBitCount == 4 ? info->bmiHeader.biWidth / 4 : info->bmiHeader.biWidth / 2;
        const uint8_t* p =
            static_cast<const uint8_t*>(bits) + (static_cast<size_t>(info->bmiHeader.biHeight - 1 - y) * sizex + u) * 2;
        return p[0] | (p[1] << 8);
    }

    std::shared_ptr<RecordingMessageBox> boxes;
    BITMAPINFO* info = nullptr;
    void* bits = nullptr;
};

// A 16-colour picture of w x h pixels made of new units only, unit k holding
// the bytes of the number k (low byte first).
RawMag Numbered(int w, int h) {
    RawMag r;
    r.ex = static_cast<uint16_t>(w - 1);
    r.ey = static_cast<uint16_t>(h - 1);
    const int units = w / 4 * h;
    SetFlags(r, std::vector<uint8_t>(units, 0), w / 4);
    for (int k = 0; k < units; ++k) {
        r.pixels.push_back(static_cast<uint8_t>(k & 0xFF));
        r.pixels.push_back(static_cast<uint8_t>(k >> 8));
    }
    return r;
}

TEST_F(MagTest, BufferToHeaderReadsLittleEndianFields) {
    const unsigned char raw[32] = {1, 2, 3, 0x84, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 1,    2,    3,   4, 5,
                                   6, 7, 8, 9,    10,   11,   12,   13,   14,   15,   16,   0xFF, 0xFE, 0xFD, 0xFC};
    MagHeader* h = BufferToHeader(raw);
    EXPECT_EQ(h->header, 1);
    EXPECT_EQ(h->machine, 2);
    EXPECT_EQ(h->m_dependence, 3);
    EXPECT_EQ(h->screen_mode, 0x84);
    EXPECT_EQ(h->sx, 0x2010);
    EXPECT_EQ(h->sy, 0x4030);
    EXPECT_EQ(h->ex, 0x6050);
    EXPECT_EQ(h->ey, 0x8070);
    EXPECT_EQ(h->flaga, 0x04030201u);
    EXPECT_EQ(h->flagb, 0x08070605u);
    EXPECT_EQ(h->flagbsize, 0x0C0B0A09u);
    EXPECT_EQ(h->pixel, 0x100F0E0Du);
    EXPECT_EQ(h->pixelsize, 0xFCFDFEFFu);
    delete h;
}

TEST_F(MagTest, SmallPictureGivesBottomUpBitmapAndColourTable) {
    // 8 x 3 pixels: every line its own colours.
    RawMag r;
    r.ey = 2;
    SetFlags(r, std::vector<uint8_t>(6, 0), 2);
    r.pixels = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98};
    ASSERT_EQ(Decode(r.bytes()), 0);
    EXPECT_TRUE(boxes->calls.empty());
    const BITMAPINFOHEADER& bh = info->bmiHeader;
    EXPECT_EQ(bh.biSize, 40u);
    EXPECT_EQ(bh.biWidth, 8);
    EXPECT_EQ(bh.biHeight, 3);
    EXPECT_EQ(bh.biPlanes, 1);
    EXPECT_EQ(bh.biBitCount, 4);
    EXPECT_EQ(bh.biCompression, 0u);
    EXPECT_EQ(bh.biSizeImage, 0u);
    EXPECT_EQ(bh.biXPelsPerMeter, 3000);
    EXPECT_EQ(bh.biYPelsPerMeter, 3000);
    EXPECT_EQ(bh.biClrUsed, 0u);
    EXPECT_EQ(bh.biClrImportant, 0u);
    // Bottom line first; bytes of a unit keep their order.
    const std::vector<uint8_t> expect = {0xFE, 0xDC, 0xBA, 0x98, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + 12), expect);
    EXPECT_EQ(Pixel(0, 0), 0);
    EXPECT_EQ(Pixel(1, 0), 1);
    EXPECT_EQ(Pixel(7, 2), 8);
    // File order green, red, blue; copied unscaled.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(info->bmiColors[i].rgbGreen, i * 3);
        EXPECT_EQ(info->bmiColors[i].rgbRed, i * 5);
        EXPECT_EQ(info->bmiColors[i].rgbBlue, i * 7);
        EXPECT_EQ(info->bmiColors[i].rgbReserved, 0);
    }
}

TEST_F(MagTest, OddLineCountKeepsMiddleLine) {
    RawMag r = Numbered(8, 5);
    ASSERT_EQ(Decode(r.bytes()), 0);
    for (int y = 0; y < 5; ++y)
        for (int u = 0; u < 2; ++u) EXPECT_EQ(Unit(u, y), static_cast<unsigned>(y * 2 + u)) << y << " " << u;
}

// Nibble v copies the unit position[v] back: x units left, y lines up, in a
// picture 160 units wide (640 pixels).
struct CopyCase {
    int v, dx, dy;
};
class MagCopyTest : public MagTest, public ::testing::WithParamInterface<CopyCase> {
protected:
    // One copy with nibble c.v at unit col of line 17 of a picture of lines
    // lines, every other unit new.
    void Copy(const CopyCase& c, int lines, int col);
};

// Line 17 of 18 is decoded with every check (its pixel data could run
// out); of 19, with the checks made once for the line. Unit 8 is the high
// nibble of its flag byte, unit 9 the low one.
TEST_P(MagCopyTest, NibbleCopiesTheUnitAtItsPosition) {
    for (const int lines : {18, 19})
        for (const int col : {8, 9}) {
            SCOPED_TRACE(testing::Message() << lines << " lines, unit " << col);
            Copy(GetParam(), lines, col);
            std::free(info);
            std::free(bits);
            info = nullptr;
            bits = nullptr;
        }
}

void MagCopyTest::Copy(const CopyCase& c, int lines, int col) {
    const int sizex = 160, line = 17;
    RawMag r;
    r.ex = 639;
    r.ey = lines - 1;
    std::vector<uint8_t> nib(sizex * lines, 0);
    nib[line * sizex + col] = static_cast<uint8_t>(c.v);
    SetFlags(r, nib, sizex);
    for (int k = 0; k < sizex * lines; ++k) {
        if (k == line * sizex + col) continue;
        r.pixels.push_back(static_cast<uint8_t>(k & 0xFF));
        r.pixels.push_back(static_cast<uint8_t>(k >> 8));
    }
    ASSERT_EQ(Decode(r.bytes()), 0);
    EXPECT_EQ(Unit(col, line), static_cast<unsigned>((line - c.dy) * sizex + col - c.dx));
    EXPECT_EQ(Unit(col + 1, line), static_cast<unsigned>(line * sizex + col + 1));
    EXPECT_EQ(pos_offset[c.v], c.dx + c.dy * sizex);
}

INSTANTIATE_TEST_SUITE_P(AllPositions, MagCopyTest,
                         ::testing::Values(CopyCase{1, 1, 0}, CopyCase{2, 2, 0}, CopyCase{3, 4, 0}, CopyCase{4, 0, 1},
                                           CopyCase{5, 1, 1}, CopyCase{6, 0, 2}, CopyCase{7, 1, 2}, CopyCase{8, 2, 2},
                                           CopyCase{9, 0, 4}, CopyCase{10, 1, 4}, CopyCase{11, 2, 4},
                                           CopyCase{12, 0, 8}, CopyCase{13, 1, 8}, CopyCase{14, 2, 8},
                                           CopyCase{15, 0, 16}));

TEST_F(MagTest, FlagLineCarriesOverWhenFlagAIsClear) {
    // Line 0 new units; lines 1 to 3 take nibble 4 (the unit above) in every
    // column, written once in line 1 and then only carried over.
    RawMag r = Numbered(16, 1);
    r.ey = 3;
    std::vector<uint8_t> nib(16, 4);
    std::fill(nib.begin(), nib.begin() + 4, 0);
    SetFlags(r, nib, 4);
    ASSERT_EQ(r.flagA.size(), 1u);
    EXPECT_EQ(r.flagA[0], 0x30);  // only line 1 has bits: a flag stream running on across lines
    ASSERT_EQ(Decode(r.bytes()), 0);
    for (int y = 0; y < 4; ++y)
        for (int u = 0; u < 4; ++u) EXPECT_EQ(Unit(u, y), static_cast<unsigned>(u));
}

TEST_F(MagTest, TwoHundredFiftySixColours) {
    RawMag r;
    r.screen_mode = 0x80;
    r.ex = 3;
    r.ey = 1;
    SetFlags(r, std::vector<uint8_t>(4, 0), 2);
    r.pixels = {10, 20, 30, 40, 200, 201, 202, 255};
    ASSERT_EQ(Decode(r.bytes()), 0);
    EXPECT_EQ(info->bmiHeader.biBitCount, 8);
    EXPECT_EQ(info->bmiHeader.biWidth, 4);
    const std::vector<uint8_t> expect = {200, 201, 202, 255, 10, 20, 30, 40};
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + 8), expect);
    EXPECT_EQ(info->bmiColors[255].rgbGreen, static_cast<uint8_t>(255 * 3));
    EXPECT_EQ(info->bmiColors[255].rgbRed, static_cast<uint8_t>(255 * 5));
    EXPECT_EQ(info->bmiColors[255].rgbBlue, static_cast<uint8_t>(255 * 7));
}

TEST_F(MagTest, PanelSizedPictureGivesRowsOf320Bytes) {
    RawMag r;
    r.ex = 639;
    r.ey = 399;
    std::vector<uint8_t> nib(160 * 400, 4);  // every line repeats the one above
    std::fill(nib.begin(), nib.begin() + 160, 0);
    SetFlags(r, nib, 160);
    for (int k = 0; k < 160; ++k) r.pixels.insert(r.pixels.end(), {static_cast<uint8_t>(k), 0x5A});
    ASSERT_EQ(Decode(r.bytes()), 0);
    EXPECT_EQ(info->bmiHeader.biWidth, 640);
    EXPECT_EQ(info->bmiHeader.biHeight, 400);
    const uint8_t* b = static_cast<uint8_t*>(bits);
    for (int row = 0; row < 400; ++row) ASSERT_EQ(b[row * 320 + 2 * 37], 37) << row;
}

TEST_F(MagTest, CommentEndingAtOnceGivesHeaderAtByte27) {
    RawMag r = Numbered(8, 1);
    r.comment.clear();
    const std::vector<uint8_t> file = r.bytes();
    ASSERT_EQ(file[26], 0x1A);
    ASSERT_EQ(Decode(file), 0);
    EXPECT_EQ(info->bmiHeader.biWidth, 8);
}

TEST_F(MagTest, StreamsMayOverlapAndComeInAnyOrder) {
    // Pixel data placed before flag A through the offsets.
    RawMag r = Numbered(8, 2);
    std::vector<uint8_t> px = r.pixels;
    std::vector<uint8_t> fa = r.flagA;
    r.pixels.clear();
    r.flagA = px;
    r.flagA.insert(r.flagA.end(), fa.begin(), fa.end());
    r.pixel = 32 + 48;
    r.flaga = 32 + 48 + static_cast<uint32_t>(px.size());
    r.flagb = r.flaga;
    ASSERT_EQ(Decode(r.bytes()), 0);
    EXPECT_EQ(Unit(1, 1), 3u);
}

// Broken files: each fails with exactly one message of its own.
struct BrokenCase {
    const char* what;
    void (*edit)(RawMag&);
    const char* text;
};

class MagBrokenTest : public MagTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(MagBrokenTest, FailsWithOneMessage) {
    RawMag r = Numbered(16, 3);
    GetParam().edit(r);
    info = reinterpret_cast<BITMAPINFO*>(0x1);  // must be left alone
    bits = reinterpret_cast<void*>(0x2);
    EXPECT_EQ(Decode(r.bytes(), "dir/broken.mag"), -1);
    EXPECT_EQ(info, reinterpret_cast<BITMAPINFO*>(0x1));
    EXPECT_EQ(bits, reinterpret_cast<void*>(0x2));
    info = nullptr;
    bits = nullptr;
    ASSERT_EQ(boxes->calls.size(), 1u);
    EXPECT_EQ(boxes->calls[0].text, GetParam().text);
    EXPECT_EQ(boxes->calls[0].caption, "Loading Error(MAG)");
    EXPECT_EQ(boxes->calls[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(boxes->calls[0].owner, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MagBrokenTest,
    ::testing::Values(
        BrokenCase{"Short", [](RawMag& r) { r.truncateTo = 7; }, "File 'dir/broken.mag' is not MAG."},
        BrokenCase{"Empty", [](RawMag& r) { r.truncateTo = 0; }, "File 'dir/broken.mag' is not MAG."},
        BrokenCase{"Version", [](RawMag& r) { r.signature = "MAKI01  "; }, "File 'dir/broken.mag' is not MAG."},
        BrokenCase{"OneBlank",
                   [](RawMag& r) {
                       r.signature = "MAKI02 ";
                       r.ident += " ";
                   },
                   "File 'dir/broken.mag' is not MAG."},
        BrokenCase{"NulInComment", [](RawMag& r) { r.comment = std::string("ab\0cd", 5); }, "Broken mtmp."},
        BrokenCase{"NulAtByte26", [](RawMag& r) { r.comment = std::string(1, '\0'); }, "Broken mtmp."},
        BrokenCase{"NoCommentEnd",
                   [](RawMag& r) {
                       r.terminator = false;
                       r.truncateTo = 26 + r.comment.size();
                   },
                   "File 'dir/broken.mag' is broken: no end of comment."},
        BrokenCase{"HeaderCut", [](RawMag& r) { r.truncateTo = 26 + r.comment.size() + 1 + 31; },
                   "File 'dir/broken.mag' is broken: header past the end."},
        BrokenCase{"ColourTableCut", [](RawMag& r) { r.truncateTo = 26 + r.comment.size() + 1 + 32 + 47; },
                   "File 'dir/broken.mag' is broken: colour table past the end."},
        BrokenCase{"ColourTable256",
                   [](RawMag& r) {
                       r.screen_mode = 0x80;
                       r.palette.assign(48, 0);
                       r.flagA.clear();
                       r.flagB.clear();
                       r.pixels.clear();
                   },
                   "File 'dir/broken.mag' is broken: colour table past the end."},
        BrokenCase{"RightBeforeLeft",
                   [](RawMag& r) {
                       r.sx = 16;
                       r.ex = 15;
                   },
                   "File 'dir/broken.mag' has a bad picture size."},
        BrokenCase{"BottomAboveTop", [](RawMag& r) { r.sy = 3; }, "File 'dir/broken.mag' has a bad picture size."},
        BrokenCase{"Width12", [](RawMag& r) { r.ex = 11; },
                   "File 'dir/broken.mag' is 12 pixels wide; only multiples of 8 are supported."},
        BrokenCase{"Width4", [](RawMag& r) { r.ex = 3; },
                   "File 'dir/broken.mag' is 4 pixels wide; only multiples of 8 are supported."},
        BrokenCase{"Width6At256",
                   [](RawMag& r) {
                       r.screen_mode = 0x80;
                       r.ex = 5;
                   },
                   "File 'dir/broken.mag' is 6 pixels wide; only multiples of 4 are supported."},
        BrokenCase{"Width2At256",
                   [](RawMag& r) {
                       r.screen_mode = 0x80;
                       r.ex = 1;
                   },
                   "File 'dir/broken.mag' is 2 pixels wide; only multiples of 4 are supported."},
        BrokenCase{"Over800FlagBytes", [](RawMag& r) { r.ex = 801 * 8 - 1; },
                   "File 'dir/broken.mag' is too wide: more than 800 flag bytes per line."},
        BrokenCase{"Over800FlagBytesAt256",
                   [](RawMag& r) {
                       r.screen_mode = 0x80;
                       r.ex = 801 * 4 - 1;
                   },
                   "File 'dir/broken.mag' is too wide: more than 800 flag bytes per line."},
        BrokenCase{"HugeMustNotAllocate",
                   [](RawMag& r) {
                       r.ex = 6399;
                       r.ey = 65535;
                   },
                   "File 'dir/broken.mag' is broken: flag A past the end."},
        BrokenCase{"FlagAOffsetPastEnd", [](RawMag& r) { r.flaga = 0xFFFFFFF0u; },
                   "File 'dir/broken.mag' is broken: flag A past the end."},
        BrokenCase{"FlagAShort",
                   [](RawMag& r) {
                       r.ey = 40;
                       r.pixels.clear();
                   },
                   "File 'dir/broken.mag' is broken: flag A past the end."},
        BrokenCase{"FlagBPastEnd",
                   [](RawMag& r) {
                       r.flagA.assign(r.flagA.size(), 0xFF);
                       r.flagb = 0xFFFFFFFFu;
                   },
                   "File 'dir/broken.mag' is broken: flag B past the end."},
        BrokenCase{"PixelDataShort", [](RawMag& r) { r.pixels.resize(r.pixels.size() - 1); },
                   "File 'dir/broken.mag' is broken: pixel data past the end."},
        BrokenCase{"PixelOffsetPastEnd", [](RawMag& r) { r.pixel = 0x80000000u; },
                   "File 'dir/broken.mag' is broken: pixel data past the end."},
        BrokenCase{"CopyBeforeStart",
                   [](RawMag& r) {
                       std::vector<uint8_t> nib(12, 0);
                       nib[0] = 1;
                       SetFlags(r, nib, 4);
                   },
                   "File 'dir/broken.mag' is broken: copy before the picture start."},
        BrokenCase{"CopyFromLineAboveTop",
                   [](RawMag& r) {
                       std::vector<uint8_t> nib(12, 0);
                       nib[5] = 6;  // two lines up from line 1
                       SetFlags(r, nib, 4);
                   },
                   "File 'dir/broken.mag' is broken: copy before the picture start."}),
    [](const ::testing::TestParamInfo<BrokenCase>& i) { return std::string(i.param.what); });

TEST_F(MagTest, EveryTruncationFailsWithOneMessage) {
    RawMag r = Numbered(16, 3);
    r.comment = "a comment";
    const std::vector<uint8_t> full = r.bytes();
    ASSERT_EQ(Decode(full), 0);
    std::free(info);
    std::free(bits);
    info = nullptr;
    bits = nullptr;
    for (size_t n = 0; n < full.size(); ++n) {
        boxes->calls.clear();
        // Each cut copy in a block of its own size, so that ASan sees any read past it.
        std::unique_ptr<uint8_t[]> cut(new uint8_t[n ? n : 1]);
        std::memcpy(cut.get(), full.data(), n);
        ASSERT_EQ(MagDecode(cut.get(), n, "t.mag", info, bits), -1) << n;
        ASSERT_EQ(boxes->calls.size(), 1u) << n;
    }
}

// MagLoad: the name, the file, and failures that only a file has.
class MagLoadTest : public MagTest {
protected:
    void SetUp() override {
        MagTest::SetUp();
        dir = std::filesystem::temp_directory_path() /
              ("magload_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        MagTest::TearDown();
    }
    void Write(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::filesystem::path dir;
};

TEST_F(MagLoadTest, BaseNameGetsExtension) {
    Write(dir / "qolbreal.mag", Numbered(8, 2).bytes());
    ASSERT_EQ(MagLoad((dir / "qolbreal").c_str(), info, bits), 0);
    EXPECT_EQ(info->bmiHeader.biHeight, 2);
    std::free(info);
    std::free(bits);
    info = nullptr;
    bits = nullptr;
    ASSERT_EQ(MagLoad((dir / "qolbreal.mag").c_str(), info, bits), 0);
    EXPECT_TRUE(boxes->calls.empty());
}

TEST_F(MagLoadTest, NameCompletionIsCaseSensitiveAndSearchesTheWholeName) {
    struct Case {
        const char* given;
        const char* opened;
    };
    const Case cases[] = {
        {"pic.MAG", "pic.MAG.mag"},
        {"pic", "pic.mag"},
        {"a.mag.d/pic", "a.mag.d/pic"},
        {"pic.mage", "pic.mage"},
    };
    std::filesystem::create_directories(dir / "a.mag.d");
    for (const Case& c : cases) {
        boxes->calls.clear();
        const std::string given = (dir / c.given).string();
        const std::string opened = (dir / c.opened).string();
        ASSERT_EQ(MagLoad(given.c_str(), info, bits), -1);
        ASSERT_EQ(boxes->calls.size(), 1u);
        EXPECT_EQ(boxes->calls[0].text, "File cannot open '" + opened + "'.") << c.given;
        Write(opened, Numbered(8, 1).bytes());
        boxes->calls.clear();
        EXPECT_EQ(MagLoad(given.c_str(), info, bits), 0) << c.given;
        EXPECT_TRUE(boxes->calls.empty());
        std::free(info);
        std::free(bits);
        info = nullptr;
        bits = nullptr;
    }
}

TEST_F(MagLoadTest, FileFailuresGiveOneMessage) {
    std::filesystem::create_directories(dir / "folder.mag");
    ASSERT_EQ(mkfifo((dir / "fifo.mag").c_str(), 0644), 0);
    Write(dir / "empty.mag", {});
    Write(dir / "text.mag", {'h', 'e', 'l', 'l', 'o', '\n', 'w', 'o', 'r', 'l', 'd'});
    struct Case {
        std::string name, text;
    };
    const std::string d = dir.string();
    const Case cases[] = {
        {d + "/missing.mag", "File cannot open '" + d + "/missing.mag'."},
        {d + "/folder.mag", "File '" + d + "/folder.mag' cannot be read."},
        // Opening a FIFO as a file would wait for a writer for ever.
        {d + "/fifo.mag", "File '" + d + "/fifo.mag' cannot be read."},
        {d + "/empty.mag", "File '" + d + "/empty.mag' is not MAG."},
        {d + "/text.mag", "File '" + d + "/text.mag' is not MAG."},
    };
    for (const Case& c : cases) {
        boxes->calls.clear();
        alarm(30);  // a load that waits ends the test program instead of hanging it
        EXPECT_EQ(MagLoad(c.name.c_str(), info, bits), -1) << c.name;
        alarm(0);
        ASSERT_EQ(boxes->calls.size(), 1u) << c.name;
        EXPECT_EQ(boxes->calls[0].text, c.text);
        EXPECT_EQ(boxes->calls[0].caption, "Loading Error(MAG)");
    }
}

TEST_F(MagLoadTest, LongNameIsNotCut) {
    const std::string longName = (dir / (std::string(200, 'n'))).string() + "/" + std::string(200, 'm') + "/" +
                                 std::string(200, 'o') + "/" + std::string(200, 'p') + "/" + std::string(200, 'q');
    std::filesystem::create_directories(std::filesystem::path(longName).parent_path());
    Write(longName + ".mag", Numbered(8, 1).bytes());
    ASSERT_GT(longName.size(), 1000u);
    EXPECT_EQ(MagLoad(longName.c_str(), info, bits), 0);
}

// Real pictures from public sources, kept outside the repository.
TEST_F(MagTest, SharedSamplesDecodeOrFailWithOneMessage) {
    const std::filesystem::path folder = std::filesystem::path(QUOLBRIX_SHARED_DIR) / "testdata" / "mag";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no sample folder " << folder;
    int files = 0, decoded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string ext = entry.path().extension().string();
        for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (ext != ".mag") continue;
        ++files;
        boxes->calls.clear();
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Exactly the file's bytes, so that a read past them is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[data.size()]);
        std::memcpy(exact.get(), data.data(), data.size());
        const int rc = MagDecode(exact.get(), data.size(), entry.path().c_str(), info, bits);
        if (rc == 0) {
            ++decoded;
            EXPECT_TRUE(boxes->calls.empty()) << entry.path();
            EXPECT_EQ(info->bmiHeader.biBitCount, 4) << entry.path();
            EXPECT_GT(info->bmiHeader.biWidth, 0);
            std::free(info);
            std::free(bits);
            info = nullptr;
            bits = nullptr;
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(boxes->calls.size(), 1u) << entry.path();
        }
    }
    EXPECT_GT(files, 0);
    // The samples are all well-formed, aligned 16-colour pictures.
    EXPECT_EQ(decoded, files);
}

}  // namespace
