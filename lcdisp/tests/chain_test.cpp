// SPDX-License-Identifier: MIT
// Switching masks in the picture, the update range and hit testing.
#include <gtest/gtest.h>

#include <climits>

#include "lcdisp/tests/picture_support.h"

using namespace lcdtest;

namespace {

// A mask over the given box with every pixel bit set.
MaskInfo* FullBox(int number, int x, int y, int sizex, int sizey) {
    MaskInfo* m = new MaskInfo;
    m->number = number;
    m->x = x;
    m->y = y;
    m->sizex = sizex;
    m->sizey = sizey;
    m->mask = new uint16_t[sizex * sizey];
    std::fill(m->mask, m->mask + sizex * sizey, 0x8888);
    return m;
}

// Element 5 is a ring of colours 9 and 13, element 7 a bar of colour 10,
// and colour 12 next to the ring belongs to neither.
// clang-format off
const std::vector<std::string> kPanel = {
    "................",
    ".99D9...AAAA....",
    ".9..9...........",
    ".9D99.C.........",
    "................",
};
// clang-format on

class Switching : public ::testing::Test {
protected:
    void SetUp() override {
        ring_ = ExtractAt(1, 1).release();
        bar_ = ExtractAt(8, 1).release();
        ring_->number = 5;
        bar_->number = 7;
        ring_->next = bar_;
        chain_.reset(ring_);
        ClearUpdateRange();
    }
    Picture pic_{kPanel};
    std::unique_ptr<MaskInfo> chain_;
    MaskInfo* ring_ = nullptr;
    MaskInfo* bar_ = nullptr;
};

TEST_F(Switching, OffClearsBitThreeOfTheRegionOnly) {
    MaskOffByNumber(chain_.get(), 5);
    EXPECT_EQ(pic_.Art(), (std::vector<std::string>{
                              "................",
                              ".1151...AAAA....",
                              ".1..1...........",
                              ".1511.C.........",
                              "................",
                          }));
}

TEST_F(Switching, OffThenOnRestoresExactly) {
    const auto lit = pic_.Snapshot();
    MaskAllOff(chain_.get());
    EXPECT_NE(pic_.Snapshot(), lit);
    const auto unlit = pic_.Snapshot();
    MaskAllOff(chain_.get());
    EXPECT_EQ(pic_.Snapshot(), unlit);  // the second time changes nothing
    MaskOnByNumber(chain_.get(), 5);
    MaskOnByNumber(chain_.get(), 7);
    EXPECT_EQ(pic_.Snapshot(), lit);
    MaskOnByNumber(chain_.get(), 7);
    EXPECT_EQ(pic_.Snapshot(), lit);
}

TEST_F(Switching, UnknownNumberChangesNothing) {
    const auto before = pic_.Snapshot();
    MaskOnByNumber(chain_.get(), 6);
    MaskOffByNumber(chain_.get(), 6);
    EXPECT_EQ(pic_.Snapshot(), before);
    int32_t sx = -7, sy = -7, ex = -7, ey = -7;
    EXPECT_EQ(GetUpdateRange(sx, sy, ex, ey), 0);
    EXPECT_EQ(sx, -7);
    EXPECT_EQ(ey, -7);
}

TEST_F(Switching, OffOfUnlitElementWidensRangeWithoutChangingPixels) {
    MaskOffByNumber(chain_.get(), 7);
    ClearUpdateRange();
    const auto before = pic_.Snapshot();
    MaskOffByNumber(chain_.get(), 7);
    EXPECT_EQ(pic_.Snapshot(), before);
    int32_t sx, sy, ex, ey;
    ASSERT_EQ(GetUpdateRange(sx, sy, ex, ey), 1);
    EXPECT_EQ(sx, 8);
    EXPECT_EQ(ex, 11);
    EXPECT_EQ(sy, 3);  // line 1 of 5 is row 3
    EXPECT_EQ(ey, 3);
}

TEST_F(Switching, TwoMasksWithOneNumberSwitchTogether) {
    bar_->number = 5;
    MaskOffByNumber(chain_.get(), 5);
    EXPECT_EQ(pic_.Get(8, 1), 2);
    EXPECT_EQ(pic_.Get(1, 1), 1);
    MaskOnByNumber(chain_.get(), 5);
    EXPECT_EQ(pic_.Get(8, 1), 10);
    EXPECT_EQ(pic_.Get(3, 1), 13);
}

TEST_F(Switching, NullChainIsEmpty) {
    const auto before = pic_.Snapshot();
    MaskOnByNumber(nullptr, 5);
    MaskOffByNumber(nullptr, 5);
    MaskAllOff(nullptr);
    EXPECT_EQ(pic_.Snapshot(), before);
    EXPECT_EQ(MaskByPosition(nullptr, 1, 1), -1);
}

TEST(UpdateRange, ClearedRangeIsEmptyAndSwitchingWidensIt) {
    Picture pic(256, 40);
    ClearUpdateRange();
    int32_t sx = 0, sy = 0, ex = 0, ey = 0;
    EXPECT_EQ(GetUpdateRange(sx, sy, ex, ey), 0);

    std::unique_ptr<MaskInfo> m(FullBox(1, 10, 20, 3, 5));
    MaskOn(m.get());
    ASSERT_EQ(GetUpdateRange(sx, sy, ex, ey), 1);
    EXPECT_EQ(std::vector<int32_t>({sx, sy, ex, ey}), std::vector<int32_t>({40, 20, 51, 24}));
    // Reading does not clear it.
    EXPECT_EQ(GetUpdateRange(sx, sy, ex, ey), 1);

    // A second mask far away: one range covering both.
    std::unique_ptr<MaskInfo> far(FullBox(2, 60, 2, 2, 3));
    MaskOff(far.get());
    ASSERT_EQ(GetUpdateRange(sx, sy, ex, ey), 1);
    EXPECT_EQ(std::vector<int32_t>({sx, sy, ex, ey}), std::vector<int32_t>({40, 2, 247, 24}));

    ClearUpdateRange();
    EXPECT_EQ(GetUpdateRange(sx, sy, ex, ey), 0);
}

struct HitCase {
    const char* name;
    int x, y;
    int expected;  // MaskByPosition
};

class HitTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(HitTest, MaskByPosition) {
    Picture pic(kPanel);
    std::unique_ptr<MaskInfo> ring = ExtractAt(1, 1);
    std::unique_ptr<MaskInfo> bar = ExtractAt(8, 1);
    ring->number = 5;
    bar->number = 7;
    ring->next = bar.release();
    EXPECT_EQ(MaskByPosition(ring.get(), GetParam().x, GetParam().y), GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Points, HitTest,
    ::testing::Values(HitCase{"OnRingColourNine", 1, 1, 5}, HitCase{"OnRingColourThirteen", 2, 3, 5},
                      HitCase{"OnBar", 11, 1, 7},
                      // Inside the ring's box but not in its region.
                      HitCase{"HoleOfRing", 2, 2, -1}, HitCase{"ColourTwelveInBox", 6, 3, -1},
                      HitCase{"BackgroundInBarBox", 9, 2, -1}, HitCase{"LeftOfPicture", -1, 1, -1},
                      HitCase{"FarLeft", INT_MIN, 1, -1}, HitCase{"AbovePicture", 1, -1, -1},
                      HitCase{"BelowPicture", 1, 5, -1}, HitCase{"FarBelow", 1, INT_MAX, -1},
                      HitCase{"FarAbove", 1, INT_MIN, -1}, HitCase{"RightOfPicture", 16, 1, -1},
                      HitCase{"FarRight", INT_MAX, 1, -1}),
    [](const ::testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(HitTestOrder, FirstMaskInChainOrderWins) {
    Picture pic({"9999", "...."});
    std::unique_ptr<MaskInfo> a = ExtractAt(0, 0);
    MaskInfo* b = ExtractAt(3, 0).release();
    a->number = 1;
    b->number = 2;
    a->next = b;
    EXPECT_EQ(MaskByPosition(a.get(), 2, 0), 1);
    EXPECT_EQ(MaskByPosition(b, 2, 0), 2);
}

TEST(HitTestOrder, SeedOfEveryMaskLiesInIt) {
    Picture pic(kPanel);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 1}, {3, 1}, {6, 3}, {8, 1}, {2, 3}}) {
        std::unique_ptr<MaskInfo> m = ExtractAt(x, y);
        EXPECT_EQ(IsInMask(m.get(), x, y), 1) << x << "," << y;
    }
}

TEST(Chain, DestroyingTheHeadReleasesALongChain) {
    // Long enough that releasing it link by link through nested destructors
    // would exhaust the stack.
    MaskInfo* head = nullptr;
    for (int i = 0; i < 400000; i++) {
        MaskInfo* m = new MaskInfo;
        m->next = head;
        head = m;
    }
    delete head;  // the sanitizer build reports anything left behind
    SUCCEED();
}

}  // namespace
