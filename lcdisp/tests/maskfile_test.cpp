// SPDX-License-Identifier: MIT
// The mask file and the seed lines of the hot-spot list.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "lcdisp/tests/file_support.h"
#include "lcdisp/tests/picture_support.h"

using namespace lcdtest;

namespace {

// Three elements A, B, C in a 32 x 8 picture.
// clang-format off
const std::vector<std::string> kThree = {
    "................................",
    ".999.........AAAA...............",
    ".9.9.........A..A.......DD......",
    ".999.........AAAA.......DD......",
    "........................DD......",
    "................................",
    "................................",
    "................................",
};
// clang-format on

// Extracts A, B, C and chains them as start-up does: C, B, A.
MaskInfo* ExtractThree() {
    MaskInfo* chain = nullptr;
    int number = 1;
    for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 1}, {13, 1}, {24, 2}}) {
        MaskInfo* m = ExtractAt(x, y).release();
        m->number = number++;
        m->next = chain;
        chain = m;
    }
    return chain;
}

std::vector<int> Numbers(const MaskInfo* chain) {
    std::vector<int> n;
    for (; chain; chain = chain->next) n.push_back(chain->number);
    return n;
}

void ExpectSameMask(const MaskInfo* a, const MaskInfo* b) {
    EXPECT_EQ(a->number, b->number);
    EXPECT_EQ(a->x, b->x);
    EXPECT_EQ(a->y, b->y);
    ASSERT_EQ(a->sizex, b->sizex);
    ASSERT_EQ(a->sizey, b->sizey);
    EXPECT_TRUE(std::equal(a->mask, a->mask + a->sizex * a->sizey, b->mask));
}

class MaskFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }
    Picture pic_{kThree};
    layer::testing::TempDir dir_{"lcdispw"};
    BoxGuard boxes_;
};

TEST_F(MaskFile, ReadBackReversesTheChain) {
    std::unique_ptr<MaskInfo> chain(ExtractThree());
    ASSERT_EQ(Numbers(chain.get()), (std::vector<int>{3, 2, 1}));
    const std::string path = dir_ / "m.wms";
    ASSERT_EQ(SaveMask(chain.get(), path.c_str()), 0);
    std::unique_ptr<MaskInfo> back(LoadMask(path.c_str()));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(Numbers(back.get()), (std::vector<int>{1, 2, 3}));
    ExpectSameMask(back.get(), chain->next->next);
    ExpectSameMask(back->next, chain->next);
    ExpectSameMask(back->next->next, chain.get());
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(MaskFile, RecordLayout) {
    std::unique_ptr<MaskInfo> chain(ExtractThree());
    const std::string path = dir_ / "m.wms";
    ASSERT_EQ(SaveMask(chain.get(), path.c_str()), 0);
    const std::vector<unsigned char> bytes = ReadBytes(path);
    // Records in chain order C, B, A; mask field 0, next 1, 1, 0.
    std::vector<unsigned char> expected;
    for (const MaskInfo* m = chain.get(); m; m = m->next)
        AppendRecord(expected, m->number, m->x, m->y, m->sizex, m->sizey, m->next ? 1 : 0,
                     std::vector<uint16_t>(m->mask, m->mask + m->sizex * m->sizey));
    EXPECT_EQ(bytes, expected);
    // Element C (colour 13 at columns 24, 25 of lines 2 to 4): word 6, rows 3 to 5.
    EXPECT_EQ(GetLE32(bytes, 0), 3);
    EXPECT_EQ(GetLE32(bytes, 4), 6);
    EXPECT_EQ(GetLE32(bytes, 8), 3);
    EXPECT_EQ(GetLE32(bytes, 12), 1);
    EXPECT_EQ(GetLE32(bytes, 16), 3);
    EXPECT_EQ(GetLE32(bytes, 20), 0);
    EXPECT_EQ(GetLE32(bytes, 24), 1);
    EXPECT_EQ(bytes.at(28), 0x88);  // word 0x0088: columns 24 and 25
    EXPECT_EQ(bytes.at(29), 0x00);
}

TEST_F(MaskFile, NullChainWritesNothing) {
    const std::string path = dir_ / "keep.wms";
    WriteText(path, "old");
    EXPECT_EQ(SaveMask(nullptr, path.c_str()), 0);
    EXPECT_EQ(ReadBytes(path), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(MaskFile, MaskWithoutRowDataIsSkippedAndFileStillEnds) {
    std::unique_ptr<MaskInfo> chain(ExtractThree());
    // An empty mask at the end of the chain: the record before it is the
    // last one written and must end the file.
    MaskInfo* empty = new MaskInfo;
    empty->number = 9;
    chain->next->next->next = empty;
    const std::string path = dir_ / "m.wms";
    ASSERT_EQ(SaveMask(chain.get(), path.c_str()), 0);
    std::unique_ptr<MaskInfo> back(LoadMask(path.c_str()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Numbers(back.get()), (std::vector<int>{1, 2, 3}));
}

TEST_F(MaskFile, UncreatableFileIsReported) {
    std::unique_ptr<MaskInfo> chain(ExtractThree());
    const std::string path = dir_ / "no-such-folder/m.wms";
    EXPECT_EQ(SaveMask(chain.get(), path.c_str()), -1);
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, "Cannot open file '" + path + "' for save Mask");
    EXPECT_EQ(boxes_.shown()[0].caption, "Error at LCDISP");
    EXPECT_EQ(boxes_.shown()[0].type, static_cast<UINT>(MB_OK));
}

// A disk that fills up while the file is written: here a file size limit
// of 40 bytes, well below the three records.
TEST_F(MaskFile, WriteErrorIsNotReportedAsSuccess) {
    std::unique_ptr<MaskInfo> chain(ExtractThree());
    const std::string path = dir_ / "full.wms";
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 40;
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = SaveMask(chain.get(), path.c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, -1);
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, "Cannot write file '" + path + "' for save Mask");
    EXPECT_EQ(boxes_.shown()[0].caption, "Error at LCDISP");
}

// A FIFO or a device where the mask file should be is not written into:
// writing to a FIFO waits for a reader, and a device is not a file.
TEST_F(MaskFile, OnlyARegularFileIsWritten) {
    std::unique_ptr<MaskInfo> chain(ExtractThree());
    const std::string fifo = dir_ / "fifo.wms";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& path : {fifo, std::string("/dev/null")}) {
        boxes_.shown().clear();
        alarm(30);  // a write that waits ends the test program instead of hanging it
        EXPECT_EQ(SaveMask(chain.get(), path.c_str()), -1) << path;
        alarm(0);
        ASSERT_EQ(boxes_.shown().size(), 1u) << path;
        EXPECT_EQ(boxes_.shown()[0].text, "Cannot open file '" + path + "' for save Mask");
        EXPECT_EQ(LoadMask(path.c_str()), nullptr) << path;
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(MaskFile, MissingFileGivesNullSilently) {
    EXPECT_EQ(LoadMask((dir_ / "absent.wms").c_str()), nullptr);
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(MaskFile, TextAfterTheLastRecordIsIgnored) {
    std::unique_ptr<MaskInfo> chain(ExtractThree());
    const std::string path = dir_ / "m.wms";
    ASSERT_EQ(SaveMask(chain.get(), path.c_str()), 0);
    std::vector<unsigned char> bytes = ReadBytes(path);
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
    WriteBytes(path, bytes);
    std::unique_ptr<MaskInfo> back(LoadMask(path.c_str()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Numbers(back.get()), (std::vector<int>{1, 2, 3}));
}

TEST_F(MaskFile, EveryCutShortFileIsRejected) {
    std::unique_ptr<MaskInfo> chain(ExtractThree());
    const std::string path = dir_ / "m.wms";
    ASSERT_EQ(SaveMask(chain.get(), path.c_str()), 0);
    const std::vector<unsigned char> whole = ReadBytes(path);
    for (size_t len = 0; len < whole.size(); len++) {
        WriteBytes(path, std::vector<unsigned char>(whole.begin(), whole.begin() + len));
        EXPECT_EQ(LoadMask(path.c_str()), nullptr) << "length " << len;
    }
}

struct DamageCase {
    const char* name;
    int32_t x, y, sizex, sizey, next;
    std::vector<uint16_t> words;  // row data written after the head
};

class DamagedRecord : public MaskFile, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedRecord, IsRejected) {
    const DamageCase& c = GetParam();
    // A good record first, so that the damaged one is not the only one.
    std::vector<unsigned char> bytes;
    AppendRecord(bytes, 1, 0, 0, 1, 1, 1, {0x0080});
    AppendRecord(bytes, 2, c.x, c.y, c.sizex, c.sizey, c.next, c.words);
    const std::string path = dir_ / "bad.wms";
    WriteBytes(path, bytes);
    EXPECT_EQ(LoadMask(path.c_str()), nullptr);
    EXPECT_TRUE(boxes_.shown().empty());
}

// The picture is 8 words by 8 rows.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedRecord,
    ::testing::Values(DamageCase{"ZeroWidth", 0, 0, 0, 1, 0, {}}, DamageCase{"ZeroHeight", 0, 0, 1, 0, 0, {}},
                      DamageCase{"NegativeSize", 0, 0, -1, -1, 0, {0x0080}},
                      DamageCase{"NegativeX", -1, 0, 1, 1, 0, {0x0080}},
                      DamageCase{"NegativeY", 0, -1, 1, 1, 0, {0x0080}},
                      DamageCase{"PastRightEdge", 7, 0, 2, 1, 0, {0x0080, 0x0080}},
                      DamageCase{"PastTopRow", 0, 7, 1, 2, 0, {0x0080, 0x0080}},
                      DamageCase{"XPlusSizeOverflows", 0x7FFFFFFF, 0, 2, 1, 0, {0x0080, 0x0080}},
                      DamageCase{"SizeProductOverflows", 0, 0, 0x10000, 0x10001, 0, {0x0080}},
                      DamageCase{"NeverEnds", 0, 0, 1, 1, 1, {0x0080}},
                      DamageCase{"RowDataCutShort", 0, 0, 2, 2, 0, {0x0080, 0x0080, 0x0080}},
                      DamageCase{"BitsOutsidePixelBits", 0, 0, 2, 1, 0, {0x0080, 0x0001}},
                      // Near misses of an empty region's record (8, 8, -7, -7).
                      DamageCase{"EmptyRegionOffByOneColumn", 7, 8, -7, -7, 0, std::vector<uint16_t>(49, 0)},
                      DamageCase{"EmptyRegionOfAnotherHeight", 8, 8, -7, -6, 0, std::vector<uint16_t>(42, 0)},
                      DamageCase{"EmptyRegionRowDataCutShort", 8, 8, -7, -7, 0, std::vector<uint16_t>(48, 0)}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });
// clang-format on

// The record its writer makes of a region whose seed found no lit pixel
// (box search untouched: x = 8, y = 8, width and height 1 - 8, and
// (-7) x (-7) words of row data that mean nothing) is read past wherever it
// stands, and the chain is the one a fresh extraction gives.
TEST_F(MaskFile, RecordsOfEmptyRegionsAreReadPast) {
    std::unique_ptr<MaskInfo> chain(ExtractThree());
    const std::string path = dir_ / "m.wms";
    ASSERT_EQ(SaveMask(chain.get(), path.c_str()), 0);
    const std::vector<unsigned char> clean = ReadBytes(path);
    // Records C, B, A and where each ends.
    std::vector<size_t> ends;
    size_t at = 0;
    for (const MaskInfo* m = chain.get(); m; m = m->next) ends.push_back(at += 28 + 2 * m->sizex * m->sizey);
    ASSERT_EQ(at, clean.size());
    std::vector<unsigned char> empty;
    AppendRecord(empty, 15, 8, 8, -7, -7, 1, std::vector<uint16_t>(49, 0xFFFF));

    struct Place {
        const char* label;
        size_t at;
    } places[] = {{"first", 0}, {"between B and A", ends[1]}, {"last", clean.size()}};
    for (const Place& p : places) {
        std::vector<unsigned char> bytes = clean;
        std::vector<unsigned char> record = empty;
        if (p.at == clean.size()) {
            bytes[ends[1] + 24] = 1;  // A is no longer the last record
            record[24] = 0;
        }
        bytes.insert(bytes.begin() + static_cast<long>(p.at), record.begin(), record.end());
        WriteBytes(path, bytes);
        std::unique_ptr<MaskInfo> back(LoadMask(path.c_str()));
        ASSERT_NE(back, nullptr) << p.label;
        ASSERT_EQ(Numbers(back.get()), (std::vector<int>{1, 2, 3})) << p.label;
        ExpectSameMask(back.get(), chain->next->next);
        ExpectSameMask(back->next, chain->next);
        ExpectSameMask(back->next->next, chain.get());
    }

    // A file of nothing but an empty region holds no mask.
    std::vector<unsigned char> only = empty;
    only[24] = 0;
    WriteBytes(path, only);
    EXPECT_EQ(LoadMask(path.c_str()), nullptr);
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(MaskFile, RecordFillingThePictureIsAccepted) {
    std::vector<unsigned char> bytes;
    AppendRecord(bytes, 4, 0, 0, 8, 8, 0, std::vector<uint16_t>(64, 0x8888));
    const std::string path = dir_ / "full.wms";
    WriteBytes(path, bytes);
    std::unique_ptr<MaskInfo> back(LoadMask(path.c_str()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->sizex, 8);
    EXPECT_EQ(back->sizey, 8);
    EXPECT_EQ(back->next, nullptr);
}

struct SeedCase {
    const char* text;
    int valid;
    int32_t number = 0, x = 0, y = 0;
};

class SeedLines : public ::testing::TestWithParam<SeedCase> {};

TEST_P(SeedLines, Parse) {
    const SeedCase& c = GetParam();
    SeedLine s{-9, -9, -9};
    EXPECT_EQ(ParseSeedLine(c.text, s), c.valid) << '"' << c.text << '"';
    if (c.valid) {
        EXPECT_EQ(s.number, c.number);
        EXPECT_EQ(s.x, c.x);
        EXPECT_EQ(s.y, c.y);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, SeedLines,
    ::testing::Values(SeedCase{"101 12 34\n", 1, 101, 12, 34}, SeedCase{"  7\t8   9 lamp one\n", 1, 7, 8, 9},
                      SeedCase{"1 2 3x", 1, 1, 2, 3}, SeedCase{"+5 -6 7", 1, 5, -6, 7},
                      SeedCase{"2147483647 -2147483648 0", 1, 2147483647, INT32_MIN, 0},
                      SeedCase{"00000000000000000001 2 3", 1, 1, 2, 3}, SeedCase{"1\n2\n3", 1, 1, 2, 3},
                      SeedCase{"1 2", 0}, SeedCase{"", 0}, SeedCase{"\n", 0}, SeedCase{"a 1 2 3", 0},
                      SeedCase{"1 2 x", 0}, SeedCase{"1,2,3", 0}, SeedCase{"- 1 2 3", 0},
                      SeedCase{"0x10 1 2", 0}, SeedCase{"2147483648 1 2", 0}, SeedCase{"1 -2147483649 2", 0},
                      SeedCase{"1 2 99999999999999999999999", 0}, SeedCase{"# 101 12 34", 0}),
    [](const ::testing::TestParamInfo<SeedCase>& info) {
        return "Case" + std::to_string(info.index);
    });
// clang-format on

std::vector<int> ReadAll(const std::string& text, std::vector<SeedLine>& seeds) {
    FILE* fp = tmpfile();
    fwrite(text.data(), 1, text.size(), fp);
    rewind(fp);
    std::vector<int> results;
    SeedLine s;
    for (int r; (r = ReadSeedLine(fp, s)) >= 0;) {
        results.push_back(r);
        if (r) seeds.push_back(s);
    }
    fclose(fp);
    return results;
}

TEST(SeedList, LongLinesAreReadInPiecesOf189) {
    // 188 characters and the line break: one piece.
    const std::string exact = "5 6 7" + std::string(183, ' ') + "\n";
    ASSERT_EQ(exact.size(), 189u);
    // 189 characters of text, then a seed: the seed is a piece of its own.
    const std::string split = std::string(189, 'x') + "4 5 6\n";
    std::vector<SeedLine> seeds;
    EXPECT_EQ(ReadAll(exact + split + "8 9\n1 2 3", seeds), (std::vector<int>{1, 0, 1, 0, 1}));
    ASSERT_EQ(seeds.size(), 3u);
    EXPECT_EQ(seeds[0].number, 5);
    EXPECT_EQ(seeds[1].number, 4);
    EXPECT_EQ(seeds[1].x, 5);
    EXPECT_EQ(seeds[2].y, 3);
}

}  // namespace
