// SPDX-License-Identifier: MIT
// Start-up of the engine: loading the picture, reading or extracting the
// masks, and every message on the way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "lcdisp/tests/file_support.h"
#include "lcdisp/tests/picture_support.h"
#include "magtool/magenc.h"

using namespace lcdtest;

namespace {

const char kNotice[] = "maskファイルが無いので生成します。\nちょ～っち時間がかかります";

// Elements A (colours 9 and 13), B (10) and C (13); the 12 and the 8 are
// lightable artwork with no seed line; index 5 is background.
// clang-format off
const std::vector<std::string> kArt = {
    "55555555555555555555555555555555",
    "59D95555555555AAAA55555555555555",
    "59595555555555A55A55555555DD5555",
    "59995C55555555AAAA55555555DD5555",
    "55555555555555555555555555DD5558",
    "55555555555555555555555555555555",
    "55555555555555555555555555555555",
    "55555555555555555555555555555555",
};
// clang-format on

IndexedImage ImageFromArt(const std::vector<std::string>& art, int colors = 16) {
    IndexedImage img;
    img.width = static_cast<int>(art[0].size());
    img.height = static_cast<int>(art.size());
    img.colors = colors;
    for (int i = 0; i < 16; i++)
        img.palette.push_back(MagRgb{static_cast<uint8_t>(16 * i), static_cast<uint8_t>(255 - 16 * i), 7});
    for (const std::string& row : art)
        for (char c : row) img.pixels.push_back(static_cast<uint8_t>(CellIndex(c)));
    return img;
}

// The picture's colour index at (x, y), top-left origin.
int PixelAt(const void* bits, int width, int height, int x, int y) {
    const unsigned char b =
        static_cast<const unsigned char*>(bits)[static_cast<size_t>(height - 1 - y) * (width / 2) + x / 2];
    return (x % 2 == 0) ? b >> 4 : b & 0x0F;
}

std::vector<int> Numbers(const MaskInfo* chain) {
    std::vector<int> n;
    for (; chain; chain = chain->next) n.push_back(chain->number);
    return n;
}

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        base_ = dir_ / "panel";
        WritePicture(kArt);
        WriteText(base_ + ".hsp", "1 1 1  A\n2 14 1  B\n3 26 2  C\n");
    }
    void TearDown() override { Release(); }

    void WritePicture(const std::vector<std::string>& art, int colors = 16) {
        const std::vector<uint8_t> mag = MagEncode(ImageFromArt(art, colors));
        WriteBytes(base_ + ".mag", std::vector<unsigned char>(mag.begin(), mag.end()));
    }
    // One start: the chain it returns is kept until the next start.
    MaskInfo* Start() {
        Release();
        boxes_.shown().clear();
        chain_ = InitializeMask(base_.c_str(), info_, bits_);
        return chain_;
    }
    void Release() {
        delete chain_;
        chain_ = nullptr;
        free(bits_);
        free(info_);
        bits_ = nullptr;
        info_ = nullptr;
        ::dibbits = nullptr;
        ::dibinfo = nullptr;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& b : boxes_.boxes->calls) t.push_back(b.text);
        return t;
    }
    // Every element unlit and every other pixel as drawn.
    void ExpectAllUnlit() {
        ASSERT_NE(bits_, nullptr);
        const IndexedImage drawn = ImageFromArt(kArt);
        const PointSet elements = [] {
            PointSet p;
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 32; x++)
                    if (kArt[y][x] == '9' || kArt[y][x] == 'D' || kArt[y][x] == 'A') p.insert({x, y});
            return p;
        }();
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 32; x++) {
                const int want = elements.count({x, y}) ? drawn.at(x, y) & 7 : drawn.at(x, y);
                EXPECT_EQ(PixelAt(bits_, 32, 8, x, y), want) << x << "," << y;
            }
    }

    layer::testing::TempDir dir_{"lcdispw"};
    std::string base_;
    BoxGuard boxes_;
    MaskInfo* chain_ = nullptr;
    BITMAPINFO* info_ = nullptr;
    void* bits_ = nullptr;
};

TEST_F(Startup, FirstStartExtractsWithNoticeAndLaterStartsReadTheFile) {
    ASSERT_NE(Start(), nullptr);
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, kNotice);
    EXPECT_EQ(boxes_.shown()[0].caption, "LCDISP System");
    EXPECT_EQ(boxes_.shown()[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(Numbers(chain_), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(info_, ::dibinfo);
    EXPECT_EQ(bits_, ::dibbits);
    EXPECT_EQ(dibwidth, 8);
    EXPECT_EQ(dibheight, 8);
    ExpectAllUnlit();
    EXPECT_TRUE(std::filesystem::exists(base_ + ".wms"));

    // The hot-spot list is not even opened when the mask file is there.
    std::filesystem::remove(base_ + ".hsp");
    ASSERT_NE(Start(), nullptr);
    EXPECT_TRUE(boxes_.shown().empty());
    EXPECT_EQ(Numbers(chain_), (std::vector<int>{1, 2, 3}));
    ExpectAllUnlit();
}

TEST_F(Startup, SwitchingEachElementOnAndOffRestoresThePicture) {
    ASSERT_NE(Start(), nullptr);
    const std::vector<unsigned char> unlit(static_cast<unsigned char*>(bits_),
                                           static_cast<unsigned char*>(bits_) + 8 * 16);
    MaskOnByNumber(chain_, 1);
    EXPECT_EQ(PixelAt(bits_, 32, 8, 2, 1), 13);
    EXPECT_EQ(PixelAt(bits_, 32, 8, 14, 1), 2);
    for (int n : {1, 2, 3}) {
        MaskOnByNumber(chain_, n);
        MaskOffByNumber(chain_, n);
    }
    EXPECT_TRUE(std::equal(unlit.begin(), unlit.end(), static_cast<unsigned char*>(bits_)));
    EXPECT_EQ(MaskByPosition(chain_, 26, 4), 3);
    EXPECT_EQ(MaskByPosition(chain_, 5, 3), -1);
}

TEST_F(Startup, NeitherMaskFileNorListFails) {
    std::filesystem::remove(base_ + ".hsp");
    EXPECT_EQ(Start(), nullptr);
    EXPECT_EQ(Texts(), (std::vector<std::string>{kNotice, "Cannot load file '" + base_ + ".hsp'"}));
    EXPECT_EQ(boxes_.shown()[1].caption, "Error at LCDISP");
    EXPECT_EQ(info_, nullptr);
    EXPECT_EQ(bits_, nullptr);
}

TEST_F(Startup, ListWithoutValidLineGivesNullAndNoFile) {
    // Out of the picture, too few numbers, on pixels that cannot be lit.
    WriteText(base_ + ".hsp", "1 32 1\n2 1 8\n3 -1 1\n4 1 -1\n5 1\n\nlamp\n6 0 0\n7 4 3\n");
    EXPECT_EQ(Start(), nullptr);
    EXPECT_EQ(Texts(), (std::vector<std::string>{kNotice}));
    EXPECT_FALSE(std::filesystem::exists(base_ + ".wms"));
    EXPECT_EQ(info_, nullptr);
    EXPECT_EQ(bits_, nullptr);
    EXPECT_EQ(Start(), nullptr);
    EXPECT_EQ(Texts(), (std::vector<std::string>{kNotice}));
}

TEST_F(Startup, SeedLinesThatCountAndThatAreIgnored) {
    WriteText(base_ + ".hsp",
              "10 32 1\n"  // x equal to the width
              "11 1 8\n"  // y equal to the height
              "12 -1 1\n"
              "13 1\n"
              "14 31 4 the last column\n"  // three numbers and text: accepted
              "15 0 0\n"  // a pixel that cannot be lit: no mask
              "16 3 3\n"
              "17 1 3\n");  // a second seed in the region of 16
    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(Numbers(chain_), (std::vector<int>{17, 16, 14}));
    EXPECT_EQ(chain_->x, chain_->next->x);
    EXPECT_EQ(chain_->sizex, chain_->next->sizex);
    EXPECT_EQ(MaskByPosition(chain_, 2, 1), 17);  // the later line comes first
}

TEST_F(Startup, UnwritableMaskFileStillRunsAndExtractsNextTime) {
    std::filesystem::create_directory(base_ + ".wms");  // cannot be opened for writing
    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(Texts(), (std::vector<std::string>{kNotice, "Cannot open file '" + base_ + ".wms' for save Mask"}));
    EXPECT_EQ(boxes_.shown()[1].caption, "Error at LCDISP");
    EXPECT_EQ(Numbers(chain_), (std::vector<int>{3, 2, 1}));
    ExpectAllUnlit();
    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(boxes_.shown().size(), 2u);
    EXPECT_EQ(boxes_.shown()[0].text, kNotice);
}

struct Damage {
    const char* name;
    void (*apply)(std::vector<unsigned char>&);
};

class DamagedMaskFile : public Startup, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedMaskFile, IsExtractedAgainAndRewritten) {
    ASSERT_NE(Start(), nullptr);
    const std::vector<unsigned char> good = ReadBytes(base_ + ".wms");
    std::vector<unsigned char> bad = good;
    GetParam().apply(bad);
    WriteBytes(base_ + ".wms", bad);
    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(Texts(), (std::vector<std::string>{kNotice}));
    EXPECT_EQ(Numbers(chain_), (std::vector<int>{3, 2, 1}));
    ExpectAllUnlit();
    EXPECT_EQ(ReadBytes(base_ + ".wms"), good);
}

void SetField(std::vector<unsigned char>& b, size_t at, int32_t v) {
    for (int k = 0; k < 4; k++) b.at(at + k) = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * k));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedMaskFile,
    ::testing::Values(Damage{"Empty", [](std::vector<unsigned char>& b) { b.clear(); }},
                      Damage{"EndsInsideHead", [](std::vector<unsigned char>& b) { b.resize(20); }},
                      Damage{"EndsInsideRowData", [](std::vector<unsigned char>& b) { b.pop_back(); }},
                      Damage{"ZeroWidth", [](std::vector<unsigned char>& b) { SetField(b, 12, 0); }},
                      Damage{"BoxOutsidePicture", [](std::vector<unsigned char>& b) { SetField(b, 4, 8); }},
                      Damage{"HugeSize",
                             [](std::vector<unsigned char>& b) {
                                 SetField(b, 12, 0x40000000);
                                 SetField(b, 16, 0x40000000);
                             }},
                      Damage{"BitsOutsidePixelBits", [](std::vector<unsigned char>& b) { b.at(28) |= 0x01; }},
                      Damage{"NeverEnds",
                             [](std::vector<unsigned char>& b) {
                                 // The last record (A) ends with its next
                                 // field and three words of row data.
                                 SetField(b, b.size() - 2 * 3 - 4, 1);
                             }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(Startup, MissingPictureShowsThreeMessages) {
    std::filesystem::remove(base_ + ".mag");
    EXPECT_EQ(Start(), nullptr);
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(boxes_.shown()[0].caption, "Loading Error(MAG)");  // the decoder's own
    EXPECT_EQ(texts[1], "Cannot load file '" + base_ + ".mag'");
    EXPECT_EQ(boxes_.shown()[1].caption, "Error at LCDISP");
    EXPECT_EQ(texts[2], "データファイルの読み込みに失敗しました");
    EXPECT_EQ(boxes_.shown()[2].caption, "Error at LCDISP");
    EXPECT_EQ(info_, nullptr);
}

// A mask file whose writer kept the record of a seed that found no lit
// pixel starts as a freshly extracted chain does: no notice, the same
// masks, the same hits, and the file is kept.
TEST_F(Startup, MaskFileWithAnEmptyRegionStartsLikeAFreshExtraction) {
    WriteText(base_ + ".hsp", "1 1 1  A\n15 0 0  on the background\n2 14 1  B\n3 26 2  C\n");
    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(Numbers(chain_), (std::vector<int>{3, 2, 1})) << "the empty seed makes no mask";
    std::vector<int> fresh;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 32; x++) fresh.push_back(MaskByPosition(chain_, x, y));

    // The same file as a writer that keeps the empty region would write it:
    // records C, B, E, A; E with the untouched box search of an 8 x 8 picture.
    std::vector<unsigned char> bytes = ReadBytes(base_ + ".wms");
    size_t at = 0, sizeOfA = 0;
    for (const MaskInfo* m = chain_; m; m = m->next) at += sizeOfA = 28 + 2 * m->sizex * m->sizey;
    ASSERT_EQ(at, bytes.size());
    std::vector<unsigned char> record;
    for (int32_t v : {15, 8, 8, -7, -7, 0x12345678, 1})
        for (int k = 0; k < 4; k++) record.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * k)));
    record.insert(record.end(), 2 * 49, 0xCD);
    bytes.insert(bytes.end() - static_cast<long>(sizeOfA), record.begin(), record.end());
    WriteBytes(base_ + ".wms", bytes);

    ASSERT_NE(Start(), nullptr);
    EXPECT_TRUE(Texts().empty()) << "extracted again";
    EXPECT_EQ(Numbers(chain_), (std::vector<int>{1, 2, 3}));
    ExpectAllUnlit();
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 32; x++)
            EXPECT_EQ(MaskByPosition(chain_, x, y), fresh[static_cast<size_t>(y * 32 + x)]) << x << "," << y;
    for (int n : {1, 2, 3, 15}) MaskOnByNumber(chain_, n);
    EXPECT_EQ(PixelAt(bits_, 32, 8, 0, 0), 5) << "the empty region switched a pixel";
    EXPECT_EQ(ReadBytes(base_ + ".wms"), bytes);
}

// Something other than a file where one of the three should be: reported
// as a file that cannot be opened or read, and never waited on (a FIFO has
// no writer; opening it as a file would wait for one for ever).
struct OddFile {
    const char* label;
    const char* extension;
    bool fifo;  // else a folder
    bool starts;
    std::vector<std::string> texts;  // with %s for the base name
};

void PrintTo(const OddFile& c, std::ostream* os) { *os << c.label; }

class OddFileAtStart : public Startup, public ::testing::WithParamInterface<OddFile> {};

TEST_P(OddFileAtStart, IsReportedAndNeverWaitedOn) {
    const OddFile& c = GetParam();
    const std::string name = base_ + c.extension;
    std::filesystem::remove(name);
    if (c.fifo)
        ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
    else
        std::filesystem::create_directory(name);
    alarm(30);  // a start that waits ends the test program instead of hanging it
    MaskInfo* chain = Start();
    alarm(0);
    EXPECT_EQ(chain != nullptr, c.starts);
    std::vector<std::string> want;
    for (std::string t : c.texts) {
        if (size_t at = t.find("%s"); at != std::string::npos) t.replace(at, 2, base_);
        want.push_back(t);
    }
    EXPECT_EQ(Texts(), want);
    if (c.starts) {
        EXPECT_EQ(Numbers(chain), (std::vector<int>{3, 2, 1}));
        ExpectAllUnlit();
    }
    EXPECT_EQ(std::filesystem::is_fifo(name), c.fifo) << "the odd file was replaced";
}

INSTANTIATE_TEST_SUITE_P(
    Files, OddFileAtStart,
    ::testing::Values(OddFile{"PictureFifo",
                              ".mag",
                              true,
                              false,
                              {"File '%s.mag' cannot be read.", "Cannot load file '%s.mag'",
                               "データファイルの読み込みに失敗しました"}},
                      OddFile{"PictureFolder",
                              ".mag",
                              false,
                              false,
                              {"File '%s.mag' cannot be read.", "Cannot load file '%s.mag'",
                               "データファイルの読み込みに失敗しました"}},
                      OddFile{"ListFifo", ".hsp", true, false, {kNotice, "Cannot load file '%s.hsp'"}},
                      OddFile{"ListFolder", ".hsp", false, false, {kNotice, "Cannot load file '%s.hsp'"}},
                      OddFile{"MaskFileFifo", ".wms", true, true, {kNotice, "Cannot open file '%s.wms' for save Mask"}},
                      OddFile{
                          "MaskFileFolder", ".wms", false, true, {kNotice, "Cannot open file '%s.wms' for save Mask"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Startup, PictureOf256ColoursIsRefused) {
    WritePicture(kArt, 256);
    EXPECT_EQ(Start(), nullptr);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"This system is design for 16 MAG", "データファイルの読み込みに失敗しました"}));
    EXPECT_EQ(::dibinfo, nullptr);
    EXPECT_EQ(info_, nullptr);
}

}  // namespace
