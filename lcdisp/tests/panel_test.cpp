// SPDX-License-Identifier: MIT
// The shipped panel picture and hot-spot list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "lcdisp/tests/file_support.h"
#include "lcdisp/tests/picture_support.h"
#include "lcdisp/tests/synthetic_panel.h"
#include "mag/magload.h"
#include "magtool/magenc.h"

using namespace lcdtest;

namespace {

const std::string kResources = std::string(QUOLBRIX_SOURCE_DIR) + "/resources/";

std::vector<int> PanelNumbers() {
    std::vector<int> n;
    for (int d = 1; d <= 5; d++)
        for (int s = 1; s <= 7; s++) n.push_back(100 * d + s);
    for (int lamp : {1, 2, 5, 6, 7, 8, 9}) n.push_back(lamp);
    std::sort(n.begin(), n.end());
    return n;
}

// The shipped panel files, or the drawn stand-in written as a MAG file.
class Panel : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        if (GetParam() == "Shipped") {
            if (!std::filesystem::exists(kResources + "qolbreal.mag") ||
                !std::filesystem::exists(kResources + "qolbreal.hsp"))
                GTEST_SKIP() << "the panel files are not in " << kResources;
            std::filesystem::copy_file(kResources + "qolbreal.mag", dir_ / "qolbreal.mag");
            std::filesystem::copy_file(kResources + "qolbreal.hsp", dir_ / "qolbreal.hsp");
        } else {
            SyntheticPanel drawn;
            IndexedImage img;
            img.width = SyntheticPanel::kWidth;
            img.height = SyntheticPanel::kHeight;
            for (int i = 0; i < 16; i++) img.palette.push_back(MagRgb{static_cast<uint8_t>(i * 16), 0, 0});
            img.pixels = drawn.index;
            const std::vector<uint8_t> mag = MagEncode(img);
            WriteBytes(dir_ / "qolbreal.mag", std::vector<unsigned char>(mag.begin(), mag.end()));
            WriteText(dir_ / "qolbreal.hsp", drawn.hotSpots);
        }
        base_ = dir_ / "qolbreal";
        // The picture as drawn, every element lit.
        ASSERT_EQ(MagLoad((base_ + ".mag").c_str(), origInfo_, origBits_), 0);
        width_ = origInfo_->bmiHeader.biWidth;
        height_ = origInfo_->bmiHeader.biHeight;
        FILE* fp = fopen((base_ + ".hsp").c_str(), "r");
        ASSERT_NE(fp, nullptr);
        SeedLine s;
        for (int r; (r = ReadSeedLine(fp, s)) >= 0;)
            if (r && s.x >= 0 && s.x < width_ && s.y >= 0 && s.y < height_) seeds_.push_back(s);
        fclose(fp);
    }
    void TearDown() override {
        delete chain_;
        free(bits_);
        free(info_);
        free(origBits_);
        free(origInfo_);
        ::dibbits = nullptr;
        ::dibinfo = nullptr;
    }
    int Orig(int x, int y) const {
        return IndexAt(static_cast<const unsigned char*>(origBits_), width_, height_, x, y);
    }
    int Now(int x, int y) const { return IndexAt(static_cast<const unsigned char*>(bits_), width_, height_, x, y); }
    size_t Bytes() const { return static_cast<size_t>(width_ / 2) * height_; }

    layer::testing::TempDir dir_{"lcdispw"};
    std::string base_;
    BoxGuard boxes_;
    BITMAPINFO* origInfo_ = nullptr;
    void* origBits_ = nullptr;
    int width_ = 0, height_ = 0;
    std::vector<SeedLine> seeds_;
    MaskInfo* chain_ = nullptr;
    BITMAPINFO* info_ = nullptr;
    void* bits_ = nullptr;
};

TEST_P(Panel, PictureAndListAsTheSystemNeedsThem) {
    EXPECT_EQ(width_, 640);
    EXPECT_EQ(height_, 400);
    EXPECT_EQ(origInfo_->bmiHeader.biBitCount, 4);
    ASSERT_EQ(seeds_.size(), 42u);
    std::vector<int> numbers;
    for (const SeedLine& s : seeds_) numbers.push_back(s.number);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, PanelNumbers());
}

TEST_P(Panel, FortyTwoDisjointMasksEachHoldingItsSeed) {
    chain_ = InitializeMask(base_.c_str(), info_, bits_);
    ASSERT_NE(chain_, nullptr);
    std::vector<MaskInfo*> masks;
    for (MaskInfo* m = chain_; m; m = m->next) masks.push_back(m);
    ASSERT_EQ(masks.size(), seeds_.size());
    std::reverse(masks.begin(), masks.end());  // now in seed-line order
    std::vector<int> owner(static_cast<size_t>(width_) * height_, -1);
    for (size_t i = 0; i < masks.size(); i++) {
        EXPECT_EQ(masks[i]->number, seeds_[i].number);
        EXPECT_EQ(IsInMask(masks[i], seeds_[i].x, seeds_[i].y), 1) << "element " << seeds_[i].number;
        EXPECT_EQ(MaskByPosition(chain_, seeds_[i].x, seeds_[i].y), seeds_[i].number);
        const PointSet pts = MaskPoints(masks[i]);
        EXPECT_FALSE(pts.empty());
        for (auto [x, y] : pts) {
            int& o = owner[static_cast<size_t>(y) * width_ + x];
            EXPECT_EQ(o, -1) << "elements " << seeds_[i].number << " and " << masks[o]->number << " share " << x << ","
                             << y;
            o = static_cast<int>(i);
        }
    }
}

TEST_P(Panel, StartLeavesEveryElementUnlitAndNothingElseChanged) {
    chain_ = InitializeMask(base_.c_str(), info_, bits_);
    ASSERT_NE(chain_, nullptr);
    std::vector<unsigned char> inMask(static_cast<size_t>(width_) * height_, 0);
    for (MaskInfo* m = chain_; m; m = m->next)
        for (auto [x, y] : MaskPoints(m)) inMask[static_cast<size_t>(y) * width_ + x] = 1;
    int wrong = 0;
    for (int y = 0; y < height_; y++)
        for (int x = 0; x < width_; x++) {
            const int o = Orig(x, y), n = Now(x, y);
            const bool element = inMask[static_cast<size_t>(y) * width_ + x];
            if (o == 9 || o == 10) {
                EXPECT_TRUE(element) << "lit colour outside the elements at " << x << "," << y;
            }
            const int want = element ? (o & 7) : o;
            if (n != want && wrong++ < 10) ADD_FAILURE() << x << "," << y << ": " << n << " instead of " << want;
        }
    EXPECT_EQ(wrong, 0);

    // The next start reads the mask file, without a message, in seed order.
    delete chain_;
    free(bits_);
    free(info_);
    boxes_.shown().clear();
    chain_ = InitializeMask(base_.c_str(), info_, bits_);
    ASSERT_NE(chain_, nullptr);
    EXPECT_TRUE(boxes_.shown().empty());
    size_t i = 0;
    for (MaskInfo* m = chain_; m; m = m->next, i++) {
        ASSERT_LT(i, seeds_.size());
        EXPECT_EQ(m->number, seeds_[i].number);
    }
    EXPECT_EQ(i, seeds_.size());
}

TEST_P(Panel, SwitchingEachElementOnAndOffRestoresThePicture) {
    chain_ = InitializeMask(base_.c_str(), info_, bits_);
    ASSERT_NE(chain_, nullptr);
    const unsigned char* now = static_cast<const unsigned char*>(bits_);
    const std::vector<unsigned char> unlit(now, now + Bytes());
    for (int number : PanelNumbers()) {
        MaskOnByNumber(chain_, number);
        // Lit again, the element's pixels are as drawn.
        for (MaskInfo* m = chain_; m; m = m->next) {
            if (m->number != number) continue;
            for (auto [x, y] : MaskPoints(m)) ASSERT_EQ(Now(x, y), Orig(x, y)) << number;
        }
        MaskOffByNumber(chain_, number);
        ASSERT_TRUE(std::equal(unlit.begin(), unlit.end(), now)) << "element " << number;
    }
    for (int number : PanelNumbers()) MaskOnByNumber(chain_, number);
    EXPECT_TRUE(std::equal(now, now + Bytes(), static_cast<const unsigned char*>(origBits_)));
}

INSTANTIATE_TEST_SUITE_P(Panels, Panel, ::testing::Values("Shipped", "Drawn"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
