// SPDX-License-Identifier: MIT
// Extraction of element masks by the word-wise flood fill.
#include <gtest/gtest.h>

#include <random>

#include "lcdisp/tests/picture_support.h"

using namespace lcdtest;

namespace {

PointSet ArtPoints(const std::vector<std::string>& art) {
    PointSet pts;
    for (int y = 0; y < static_cast<int>(art.size()); y++)
        for (int x = 0; x < static_cast<int>(art[y].size()); x++)
            if (art[y][x] == '#') pts.insert({x, y});
    return pts;
}

struct FillCase {
    const char* name;
    std::vector<std::string> picture;
    int x, y;  // seed
    std::vector<std::string> region;  // '#' marks the expected region
};

class FillCases : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillCases, RegionMatches) {
    const FillCase& c = GetParam();
    Picture pic(c.picture);
    std::unique_ptr<MaskInfo> m = ExtractAt(c.x, c.y);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(MaskPoints(m.get()), ArtPoints(c.region));
    EXPECT_EQ(MaskPoints(m.get()), ReferenceFill(pic, c.x, c.y));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, FillCases,
    ::testing::Values(
        FillCase{"CornerTouchingAreasAreTwoRegions",
                 {"99......",
                  "99......",
                  "..99....",
                  "..99...."},
                 0, 0,
                 {"##......",
                  "##......",
                  "........",
                  "........"}},
        FillCase{"ColoursNineAndThirteenSideBySideAreOneRegion",
                 {"........",
                  ".99DD...",
                  "...D....",
                  "........"},
                 1, 1,
                 {"........",
                  ".####...",
                  "...#....",
                  "........"}},
        FillCase{"OnlyBitThreeDecides",
                 {"8F9A.BCE",
                  "7.......",
                  "........",
                  "........"},
                 0, 0,
                 {"####....",
                  "........",
                  "........",
                  "........"}},
        FillCase{"UnlitColoursSeparate",
                 {"99799999",
                  "........",
                  "99999999",
                  "........"},
                 0, 0,
                 {"##......",
                  "........",
                  "........",
                  "........"}},
        FillCase{"StopsAtTopAndBottomRows",
                 {"9.......",
                  "9.......",
                  "9.......",
                  "9......."},
                 0, 2,
                 {"#.......",
                  "#.......",
                  "#.......",
                  "#......."}},
        FillCase{"LeftEdgeDoesNotWrapToRightEdge",
                 {"9......9",
                  "........",
                  "........",
                  "........"},
                 0, 0,
                 {"#.......",
                  "........",
                  "........",
                  "........"}},
        FillCase{"RightEdgeDoesNotWrapToLeftEdge",
                 {"9......9",
                  "........",
                  "........",
                  "........"},
                 7, 0,
                 {".......#",
                  "........",
                  "........",
                  "........"}},
        // The last word of one row and the first of the next are neighbours
        // in memory; the fill must not run from one into the other.
        FillCase{"RowEndDoesNotRunIntoNextRow",
                 {"9.......",
                  ".......9",
                  "9.......",
                  "........"},
                 7, 1,
                 {"........",
                  ".......#",
                  "........",
                  "........"}},
        FillCase{"RunAcrossWordBoundaries",
                 {"...99999",
                  "99999...",
                  "........",
                  "........"},
                 7, 0,
                 {"...#####",
                  "#####...",
                  "........",
                  "........"}},
        FillCase{"UShapeReachedBackAroundTheBend",
                 {"9..9....",
                  "9..9....",
                  "9999....",
                  "........"},
                 0, 0,
                 {"#..#....",
                  "#..#....",
                  "####....",
                  "........"}},
        FillCase{"InvertedUShapeFromBelow",
                 {"99999999",
                  "9......9",
                  "9......9",
                  "9......."},
                 0, 3,
                 {"########",
                  "#......#",
                  "#......#",
                  "#......."}}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(Fill, SeedOnUnlitPixelGivesEmptyMask) {
    Picture pic({"99.9", "...."});
    std::unique_ptr<MaskInfo> m = ExtractAt(2, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_LT(m->sizex, 1);
    EXPECT_LT(m->sizey, 1);
    EXPECT_EQ(m->mask, nullptr);
    // An empty mask changes no pixel and matches no point.
    const auto before = pic.Snapshot();
    MaskOff(m.get());
    MaskOn(m.get());
    EXPECT_EQ(pic.Snapshot(), before);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(IsInMask(m.get(), x, y), 0);
}

TEST(Fill, LeftmostPixelInThirdColumnOfWord) {
    Picture pic({"............", "......999...", ".......99999", "............"});
    std::unique_ptr<MaskInfo> m = ExtractAt(7, 2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->x, 1);  // column 6 = 4 * 1 + 2
    EXPECT_EQ(m->sizex, 2);
    EXPECT_EQ(m->y, 1);  // rows bottom-up: lines 2 and 1 are rows 1 and 2
    EXPECT_EQ(m->sizey, 2);
    for (int j = 0; j < m->sizey; j++) EXPECT_EQ(m->mask[j * m->sizex] & 0x0088, 0) << "row " << j;
    EXPECT_EQ(m->mask[1 * m->sizex + 0], 0x8800);  // line 1: columns 6 and 7
}

TEST(Fill, TwoSeedsInOneRegionGiveIdenticalMasks) {
    Picture pic({"9999....", "...9....", "...99999", "........"});
    std::unique_ptr<MaskInfo> a = ExtractAt(0, 0);
    std::unique_ptr<MaskInfo> b = ExtractAt(7, 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->x, b->x);
    EXPECT_EQ(a->y, b->y);
    ASSERT_EQ(a->sizex, b->sizex);
    ASSERT_EQ(a->sizey, b->sizey);
    EXPECT_TRUE(std::equal(a->mask, a->mask + a->sizex * a->sizey, b->mask));
}

TEST(Fill, LineExtensionReportsAddedPixels) {
    Picture pic({"99999999"});
    std::vector<uint16_t> src = SourcePlane();
    std::vector<uint16_t> ope(src.size(), 0);
    ope[0] = 0x0080;
    EXPECT_EQ(LineExtension(ope.data(), src.data()), 1);
    EXPECT_EQ(ope[0], 0x8888);
    EXPECT_EQ(ope[1], 0x8888);
    EXPECT_EQ(LineExtension(ope.data(), src.data()), 0);
}

TEST(Fill, UDExtensionReportsChangedRow) {
    Picture pic({"9.9.9...", "99.99..."});
    std::vector<uint16_t> src = SourcePlane();
    std::vector<uint16_t> ope(src.size(), 0);
    // Row 0 (the bottom line) filled wherever it can be lit.
    ope[0] = src[0];
    ope[1] = src[1];
    uint16_t* top = CalcLine(ope.data(), 1);
    EXPECT_EQ(UDExtension(top, CalcLine(src.data(), 1), CalcLine(ope.data(), 0)), 1);
    // Columns 0 and 4 have a filled pixel below; column 2 has not.
    EXPECT_EQ(top[0], 0x0080);
    EXPECT_EQ(top[1], 0x0080);
    EXPECT_EQ(UDExtension(top, CalcLine(src.data(), 1), CalcLine(ope.data(), 0)), 0);
}

// Shapes with many bends, which need far more than 50 stack entries.
void DrawZigZag(Picture& pic, int legs) {
    // Vertical legs two columns apart joined alternately at top and bottom.
    for (int k = 0; k < legs; k++) {
        const int x = 2 * k;
        for (int y = 1; y < pic.height() - 1; y++) pic.Set(x, y, 9);
        if (k + 1 < legs) pic.Set(x + 1, (k % 2 == 0) ? pic.height() - 2 : 1, 13);
    }
}

void DrawSpiral(Picture& pic) {
    // A square spiral with one-pixel walls and one-pixel gaps.
    int x0 = 0, y0 = 0, x1 = pic.width() - 1, y1 = pic.height() - 1;
    int x = 0, y = 0;
    while (x0 <= x1 && y0 <= y1) {
        for (x = x0; x <= x1; x++) pic.Set(x, y0, 10);
        x = x1;
        for (y = y0; y <= y1; y++) pic.Set(x1, y, 10);
        y = y1;
        for (x = x1; x >= x0; x--) pic.Set(x, y1, 10);
        for (y = y1; y >= y0 + 2; y--) pic.Set(x0, y, 10);
        if (x0 + 1 <= x1) pic.Set(x0 + 1, y0 + 2, 10);
        x0 += 2;
        y0 += 2;
        x1 -= 2;
        y1 -= 2;
    }
}

void DrawComb(Picture& pic) {
    // A bar along the top with teeth down from it, and a second comb from
    // the bottom whose teeth run up between them: the two combs join only
    // at the far right.
    const int w = pic.width(), h = pic.height();
    for (int x = 0; x < w; x++) pic.Set(x, 0, 9);
    for (int x = 0; x < w; x++) pic.Set(x, h - 1, 9);
    for (int x = 0; x < w - 2; x += 4)
        for (int y = 1; y < h - 3; y++) pic.Set(x, y, 9);
    for (int x = 2; x < w - 2; x += 4)
        for (int y = 3; y < h - 1; y++) pic.Set(x, y, 9);
    for (int y = 0; y < h; y++) pic.Set(w - 1, y, 9);
}

void DrawHairpinComb(Picture& pic) {
    // Teeth down from a bar, each of its own length and ending in a hairpin
    // that runs back up beside it.
    const int w = pic.width(), h = pic.height();
    for (int x = 0; x < w; x++) pic.Set(x, 0, 11);
    for (int k = 0; 4 * k + 2 < w; k++) {
        const int x = 4 * k, foot = 3 + k % (h - 4);
        for (int y = 1; y <= foot; y++) pic.Set(x, y, 11);
        pic.Set(x + 1, foot, 14);
        for (int y = 2; y <= foot; y++) pic.Set(x + 2, y, 11);
    }
}

struct ShapeCase {
    const char* name;
    int width, height;
    void (*draw)(Picture&);
};

class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, FilledCompletelyFromEverySeed) {
    const ShapeCase& c = GetParam();
    Picture pic(c.width, c.height);
    c.draw(pic);
    // The region is one piece: every lightable pixel belongs to it.
    PointSet all;
    for (int y = 0; y < pic.height(); y++)
        for (int x = 0; x < pic.width(); x++)
            if (pic.Get(x, y) >= 8) all.insert({x, y});
    ASSERT_EQ(ReferenceFill(pic, all.begin()->first, all.begin()->second), all);
    // A few seeds spread along the region: start, end and between.
    std::vector<std::pair<int, int>> seeds(all.begin(), all.end());
    for (size_t k : {size_t{0}, seeds.size() / 3, seeds.size() / 2, seeds.size() - 1}) {
        std::unique_ptr<MaskInfo> m = ExtractAt(seeds[k].first, seeds[k].second);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(MaskPoints(m.get()), all) << "seed " << seeds[k].first << "," << seeds[k].second;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    ManyBends, Shapes,
    ::testing::Values(ShapeCase{"ZigZag", 400, 12, [](Picture& p) { DrawZigZag(p, 200); }},
                      ShapeCase{"TallZigZag", 240, 200, [](Picture& p) { DrawZigZag(p, 120); }},
                      ShapeCase{"Spiral", 160, 160, DrawSpiral},
                      ShapeCase{"Comb", 400, 40, DrawComb},
                      ShapeCase{"HairpinComb", 400, 60, DrawHairpinComb}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });
// clang-format on

// Random lightable blobs: every seed's mask equals the per-pixel fill.
TEST(FillProperty, MatchesPerPixelFillOnRandomPictures) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 300; round++) {
        const int width = 4 * std::uniform_int_distribution<int>(1, 10)(rng);
        const int height = std::uniform_int_distribution<int>(1, 24)(rng);
        const double density = std::uniform_real_distribution<double>(0.3, 0.75)(rng);
        Picture pic(width, height);
        std::bernoulli_distribution lit(density);
        std::uniform_int_distribution<int> low(0, 7);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) pic.Set(x, y, low(rng) | (lit(rng) ? 8 : 0));
        std::vector<uint16_t> src = SourcePlane();
        std::vector<uint16_t> ope(src.size(), 0);
        for (int k = 0; k < 12; k++) {
            const int x = std::uniform_int_distribution<int>(0, width - 1)(rng);
            const int y = std::uniform_int_distribution<int>(0, height - 1)(rng);
            const PointSet expected = ReferenceFill(pic, x, y);
            std::unique_ptr<MaskInfo> m = ExtractAt(x, y);
            ASSERT_NE(m, nullptr);
            ASSERT_EQ(MaskPoints(m.get()), expected) << "round " << round << " seed " << x << "," << y;
            // The start-up path (fill limited to the rows reached) agrees.
            FillBox box;
            const int placed = FillFromSeed(ope.data(), src.data(), x, y, box);
            ASSERT_EQ(placed, expected.empty() ? 0 : 1);
            if (!placed) continue;
            std::unique_ptr<MaskInfo> r(BufferToMask(ope.data(), box));
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->x, m->x);
            EXPECT_EQ(r->y, m->y);
            EXPECT_EQ(MaskPoints(r.get()), expected);
            std::fill(ope.begin(), ope.end(), 0);
        }
    }
}

}  // namespace
