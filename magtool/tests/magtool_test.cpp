// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <png.h>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "magtool/magenc.h"
#include "magtool/pngio.h"

namespace {

namespace fs = std::filesystem;

// Exercises the magtool executable through the shell, and the PNG reader and writer by direct
// calls. SetUp gives the running test an empty directory named after it and TearDown deletes it,
// so tests share no files. Picture makes a repeatable indexed image; tests write it as PNG, send
// it through encode and decode with Run, and compare the result with the original. The failure
// tests look at exit codes, the text on standard error and whether an output file appeared.
class MagToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("magtool_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs magtool; returns its exit code and what it wrote on standard error.
    int Run(const std::string& args, std::string* err = nullptr) {
        const fs::path errFile = dir / "stderr.txt";
        // Callers must quote the paths inside args themselves, since the whole line goes through
        // the shell. Each run truncates stderr.txt, so err holds only the latest command's output.
        const std::string cmd = std::string("'") + MAGTOOL_EXE + "' " + args + " 2>'" + errFile.string() + "'";
        const int status = std::system(cmd.c_str());
        if (err) {
            std::ifstream in(errFile);
            *err = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        // A process ended by a signal has no exit code; -1 cannot be mistaken for one, as those
        // run from 0 to 255.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string P(const char* name) const { return (dir / name).string(); }

    fs::path dir;
};

IndexedImage Picture(int w, int h, int colors) {
    IndexedImage img;
    img.width = w;
    img.height = h;
    img.colors = colors;
    // Red alone differs for every i up to 255, so no two entries are equal even where i * 13
    // wraps: 20 * 13 = 260 is stored as 4.
    for (int i = 0; i < colors; ++i)
        img.palette.push_back({static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i)});
    // With 16 colours the pixel at (2, 3) gets (14 + 9 + 6) % 16 = 13. The product term keeps rows
    // from being plain shifts of one another.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.pixels.push_back(static_cast<uint8_t>((x * 7 + y * 3 + x * y) % colors));
    return img;
}

TEST_F(MagToolTest, PngRoundTripKeepsIndicesAndPalette) {
    for (int colors : {16, 256}) {
        const IndexedImage img = Picture(48, 13, colors);
        WriteIndexedPng(P("a.png"), img);
        EXPECT_EQ(ReadIndexedPng(P("a.png")), img) << colors;
    }
}

TEST_F(MagToolTest, SixteenColourPngIsFourBitsDeep) {
    WriteIndexedPng(P("a.png"), Picture(16, 4, 16));
    std::ifstream in(P("a.png"), std::ios::binary);
    // Signature 8 bytes, chunk length and type 8, width 4, height 4: that puts the depth at offset
    // 24 and the colour type at 25.
    std::string head(26, '\0');
    in.read(head.data(), 26);
    EXPECT_EQ(static_cast<uint8_t>(head[24]), 4);  // IHDR bit depth
    EXPECT_EQ(static_cast<uint8_t>(head[25]), 3);  // colour type: palette
}

TEST_F(MagToolTest, ShortPaletteGivesSixteenColours) {
    IndexedImage img = Picture(8, 2, 16);
    // Indices must lie in 0..4 once the palette is cut to five entries, or pixels would point past
    // its end.
    for (uint8_t& p : img.pixels) p %= 5;
    img.palette.resize(5);
    // Written with a 5-entry palette through libpng directly.
    png_image pi;
    std::memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    pi.width = 8;
    pi.height = 2;
    pi.format = PNG_FORMAT_RGB_COLORMAP;
    pi.colormap_entries = 5;
    std::vector<uint8_t> cmap;
    for (const MagRgb& c : img.palette) cmap.insert(cmap.end(), {c.r, c.g, c.b});
    ASSERT_TRUE(png_image_write_to_file(&pi, P("five.png").c_str(), 0, img.pixels.data(), 0, cmap.data()));
    const IndexedImage back = ReadIndexedPng(P("five.png"));
    EXPECT_EQ(back.colors, 16);
    EXPECT_EQ(back.palette, img.palette);
    EXPECT_EQ(back.pixels, img.pixels);
}

TEST_F(MagToolTest, RgbPngIsRejected) {
    png_image pi;
    std::memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    pi.width = 8;
    pi.height = 1;
    pi.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(24, 100);
    ASSERT_TRUE(png_image_write_to_file(&pi, P("rgb.png").c_str(), 0, rgb.data(), 0, nullptr));
    try {
        ReadIndexedPng(P("rgb.png"));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("not an indexed"), std::string::npos) << e.what();
    }
    EXPECT_THROW(ReadIndexedPng(P("missing.png")), std::runtime_error);
    // The temporary stream closes at the end of the statement, so the text is written before the
    // reader opens the file.
    std::ofstream(P("junk.png")) << "not a png at all";
    EXPECT_THROW(ReadIndexedPng(P("junk.png")), std::runtime_error);
}

TEST_F(MagToolTest, EncodeThenDecodeGivesThePicture) {
    for (int colors : {16, 256}) {
        const IndexedImage img = Picture(64, 21, colors);
        WriteIndexedPng(P("in.png"), img);
        std::string err;
        ASSERT_EQ(Run("encode '" + P("in.png") + "' '" + P("out.mag") + "'", &err), 0) << err;
        ASSERT_EQ(Run("decode '" + P("out.mag") + "' '" + P("out.png") + "'", &err), 0) << err;
        // The second Run replaced err, so this speaks for decode alone.
        EXPECT_TRUE(err.empty()) << err;
        EXPECT_EQ(ReadIndexedPng(P("out.png")), img) << colors;
    }
}

TEST_F(MagToolTest, FailuresPrintTheMessageAndExitNonZero) {
    std::ofstream(P("bad.mag")) << "MAKI01  not really";
    std::string err;
    EXPECT_EQ(Run("decode '" + P("bad.mag") + "' '" + P("o.png") + "'", &err), 1);
    EXPECT_EQ(err, "magtool: File '" + P("bad.mag") + "' is not MAG.\n");
    EXPECT_FALSE(fs::exists(P("o.png")));

    EXPECT_EQ(Run("decode '" + P("none") + "' '" + P("o.png") + "'", &err), 1);
    // The tool opens the name as given: no ".mag" is added.
    EXPECT_EQ(err, "magtool: File cannot open '" + P("none") + "'.\n");

    IndexedImage odd = Picture(12, 2, 16);
    WriteIndexedPng(P("odd.png"), odd);
    EXPECT_EQ(Run("encode '" + P("odd.png") + "' '" + P("odd.mag") + "'", &err), 1);
    EXPECT_NE(err.find("not a multiple of 8"), std::string::npos) << err;

    // Bad usage exits with 2, apart from the 1 of a command that was understood but failed.
    EXPECT_EQ(Run("frobnicate a b", &err), 2);
    EXPECT_NE(err.find("usage"), std::string::npos);
    EXPECT_EQ(Run("decode onlyone", &err), 2);
}

}  // namespace
