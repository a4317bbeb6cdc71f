// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "palette/appaldlg.h"
#include "testing/files.h"
#include "testing/layer.h"

namespace {

using layer::testing::ScopedWinIni;

constexpr int kCount = 13;

PaletteSet* Defaults(int count = kCount) {
    PaletteSet* set = new PaletteSet[count];
    for (int i = 0; i < count; ++i)
        set[i] = {"name", static_cast<unsigned char>(i), static_cast<unsigned char>(2 * i),
                  static_cast<unsigned char>(3 * i)};
    return set;
}

std::string Key(int i) { return "ApplicationColor(" + std::to_string(i) + ")"; }

std::string DefaultText(int i) { return std::to_string(i) + "," + std::to_string(2 * i) + "," + std::to_string(3 * i); }

class AppPaletteTest : public ::testing::Test {
protected:
    ScopedWinIni ini;
};

TEST_F(AppPaletteTest, FirstStartKeepsDefaultsAndWritesEveryKey) {
    AppPalette pal(nullptr, nullptr, "QuolbrixWindows", Defaults(), kCount);
    EXPECT_EQ(pal.PalNum, kCount);
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(pal.NowUse[i].r, i);
        EXPECT_EQ(pal.NowUse[i].g, 2 * i);
        EXPECT_EQ(pal.NowUse[i].b, 3 * i);
        EXPECT_EQ(ini.Get(Key(i)), DefaultText(i));
        EXPECT_EQ(pal.Bind[i], i);
    }
    EXPECT_EQ(ini.Get(Key(kCount)), "<absent>");
}

struct ValueCase {
    const char* stored;  // value of entry 0
    bool parsed;
    int r, g, b;  // when parsed
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << '"' << c.stored << '"'; }

class AppPaletteValueTest : public AppPaletteTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(AppPaletteValueTest, ReadsTheValueOrKeepsTheDefaultAndRewritesAll) {
    const ValueCase& c = GetParam();
    for (int i = 1; i < kCount; ++i) ini.Set(Key(i), "7,8,9");
    ini.Set(Key(0), c.stored);

    AppPalette pal(nullptr, nullptr, "QuolbrixWindows", Defaults(), kCount);
    if (c.parsed) {
        EXPECT_EQ(pal.NowUse[0].r, c.r);
        EXPECT_EQ(pal.NowUse[0].g, c.g);
        EXPECT_EQ(pal.NowUse[0].b, c.b);
        EXPECT_EQ(ini.Get(Key(0)), c.stored) << "a readable value is not rewritten";
        EXPECT_EQ(ini.Get(Key(1)), "7,8,9");
    } else {
        EXPECT_EQ(pal.NowUse[0].r, 0);
        EXPECT_EQ(pal.NowUse[0].g, 0);
        EXPECT_EQ(pal.NowUse[0].b, 0);
        EXPECT_EQ(ini.Get(Key(0)), "0,0,0");
        // All keys are written back, each with the colour now in use.
        for (int i = 1; i < kCount; ++i) EXPECT_EQ(ini.Get(Key(i)), "7,8,9");
    }
    for (int i = 1; i < kCount; ++i) {
        EXPECT_EQ(pal.NowUse[i].r, 7);
        EXPECT_EQ(pal.NowUse[i].g, 8);
        EXPECT_EQ(pal.NowUse[i].b, 9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, AppPaletteValueTest,
    ::testing::Values(ValueCase{"300,-1,20", true, 44, 255, 20},  // low 8 bits of each
                      ValueCase{"1, 2,\t3 and more", true, 1, 2, 3},  // blanks before numbers, tail ignored
                      ValueCase{"+5,-0,255", true, 5, 0, 255},
                      // Far beyond 32 bits: still the low 8 bits (2^40 + 7).
                      ValueCase{"1099511627783,0,0", true, 7, 0, 0}, ValueCase{"10,20", false, 0, 0, 0},  // two numbers
                      ValueCase{"10 ,20,30", false, 0, 0, 0},  // a blank before a comma
                      ValueCase{"10,20,", false, 0, 0, 0}, ValueCase{"red,0,0", false, 0, 0, 0},
                      ValueCase{"", false, 0, 0, 0}));

TEST_F(AppPaletteTest, GetRgbIsPaletteRelativeAndIgnoresTheBinding) {
    AppPalette pal(nullptr, nullptr, "QuolbrixWindows", Defaults(), kCount);
    pal.Animate(2, 4);
    EXPECT_EQ(pal.GetRGB(2), 0x02000000u | RGB(2, 4, 6));
}

TEST_F(AppPaletteTest, WithoutPaletteDisplayAnimateOnlyRecordsTheBinding) {
    layer::testing::ScopedPaletteEmulation trueColour(false);
    AppPalette pal(nullptr, nullptr, "QuolbrixWindows", Defaults(), kCount);
    ASSERT_EQ(pal.HavePalette, 0);
    EXPECT_EQ(pal.Palette(), nullptr);
    EXPECT_EQ(pal.Realize(), 0u);
    pal.Animate(0, 4);
    EXPECT_EQ(pal.Bind[0], 4);
    pal.Animate(0, 0);
    EXPECT_EQ(pal.Bind[0], 0);
    // A direct black is not a binding to entry 0.
    pal.Animate(3, 0, 0, 0);
    EXPECT_EQ(static_cast<uint32_t>(pal.Bind[3]), 0xFF000000u);
    pal.Animate(3, 1, 2, 3);
    EXPECT_EQ(static_cast<uint32_t>(pal.Bind[3]), 0xFF030201u);
    pal.AllSet();
    EXPECT_EQ(pal.NowUse[0].r, 0);  // NowUse is never touched by bindings
}

TEST_F(AppPaletteTest, MoreThan256RecordsCopiesAllButUsesTheFirst256) {
    AppPalette pal(nullptr, nullptr, "QuolbrixWindows", Defaults(300), 300);
    EXPECT_EQ(pal.PalNum, 256);
    EXPECT_EQ(pal.NowUse[299].r, static_cast<unsigned char>(299));
    EXPECT_EQ(pal.Bind[299], 299);
    EXPECT_EQ(ini.Get(Key(255)), "255,254,253");
    EXPECT_EQ(ini.Get(Key(256)), "<absent>");
}

}  // namespace
