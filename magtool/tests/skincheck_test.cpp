// SPDX-License-Identifier: MIT
// The skin check on the shipped panel and on the ways a skin goes wrong,
// the --remap repair, and the shipped mask file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lcdisp/lcdispw.h"
#include "mag/magload.h"
#include "magtool/magenc.h"
#include "magtool/pngio.h"
#include "magtool/skincheck.h"
#include "platform/services.h"

namespace {

namespace fs = std::filesystem;

// Tests the skin check against the shipped panel and its hot-spot list, which serve as the known
// good pair. Tests take a fresh copy from Shipped, damage the picture or, through ListWith, the
// list, and look for the expected message from skin::Check. The same ground is covered through the
// executable with Run, where exit codes and written files count as well. The fixture keeps the
// shipped palette as the colour model for Check and Remap, and a recording message box service
// that shows whether the loading code raised a notice.
const std::string kPanel = std::string(QUOLBRIX_SOURCE_DIR) + "/resources/qolbreal.mag";
const std::string kList = std::string(QUOLBRIX_SOURCE_DIR) + "/resources/qolbreal.hsp";

// Stands in for real message boxes: it answers IDOK at once, so nothing waits for a user, and
// keeps the texts. A null text is stored as an empty one, so the size of texts is still the number
// of boxes.
class CountingBoxes : public layer::MessageBoxService {
public:
    int show(HWND, const char* text, const char*, UINT) override {
        texts.push_back(text ? text : "");
        return IDOK;
    }
    std::vector<std::string> texts;
};

// MagLoad hands back two blocks that the caller releases with free; the picture is built from them
// first.
IndexedImage Shipped() {
    BITMAPINFO* info = nullptr;
    void* bits = nullptr;
    EXPECT_EQ(MagLoad(kPanel.c_str(), info, bits), 0);
    IndexedImage img = ImageFromDib(info, bits);
    std::free(info);
    std::free(bits);
    return img;
}

// What `convert panel.png PNG8:edited.png` (ImageMagick 6) makes of the
// shipped panel: the colours in the order it found them, unused ones
// (black at 8, the unlit lamp red at 2) dropped.
IndexedImage ReorderedLikeAnEditor(const IndexedImage& in) {
    // Indexed by new position, giving the old one: order[7] is 9, so the lit digit colour moves
    // from 9 to 7. The tests below rely on that pair.
    const int order[14] = {5, 14, 6, 13, 3, 15, 0, 9, 1, 4, 11, 7, 10, 12};
    IndexedImage out = in;
    // The inverse of order, old index to new, so to[9] becomes 7. Old indices 2 and 8 are not in
    // order and stay mapped to 0, which does no harm as long as no pixel uses them.
    std::vector<uint8_t> to(16, 0);
    out.palette.clear();
    for (int i = 0; i < 14; ++i) {
        out.palette.push_back(in.palette[static_cast<size_t>(order[i])]);
        to[static_cast<size_t>(order[i])] = static_cast<uint8_t>(i);
    }
    for (uint8_t& p : out.pixels) p = to[p];
    return out;
}

bool Mentions(const std::vector<std::string>& problems, const std::string& part) {
    for (const std::string& p : problems)
        if (p.find(part) != std::string::npos) return true;
    return false;
}

std::string Joined(const std::vector<std::string>& problems) {
    std::string s;
    for (const std::string& p : problems) s += "  " + p + "\n";
    return s;
}

class SkinCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("skincheck_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        boxes = std::make_shared<CountingBoxes>();
        // Installed before the first load, so a notice raised while reading the panel is recorded
        // too.
        layer::SetMessageBoxService(boxes);
        reference = Shipped().palette;
    }
    void TearDown() override {
        layer::SetMessageBoxService(nullptr);
        fs::remove_all(dir);
    }
    std::string P(const char* name) const { return (dir / name).string(); }
    // Passes the lines of the shipped list to edit and writes the result to edited.hsp. A second
    // call in the same test overwrites that file, so only the latest list can be used. The stream
    // is closed on return, before the caller hands the path on.
    std::string ListWith(const std::function<void(std::vector<std::string>&)>& edit) {
        std::ifstream in(kList);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        edit(lines);
        std::ofstream out(P("edited.hsp"));
        for (const std::string& l : lines) out << l << "\n";
        return P("edited.hsp");
    }
    int Run(const std::string& args, std::string* out = nullptr) {
        // The order of the redirections matters: standard error joins standard output only after
        // that points to the file, so out receives both.
        const std::string cmd = std::string("'") + MAGTOOL_EXE + "' " + args + " >'" + P("out.txt") + "' 2>&1";
        const int status = std::system(cmd.c_str());
        if (out) {
            std::ifstream in(P("out.txt"));
            *out = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir;
    std::shared_ptr<CountingBoxes> boxes;
    std::vector<MagRgb> reference;
};

TEST_F(SkinCheckTest, ShippedPanelWorks) {
    const IndexedImage img = Shipped();
    EXPECT_EQ(skin::Check(img, kList, &reference), std::vector<std::string>{});
    EXPECT_EQ(skin::Check(img, kList, nullptr), std::vector<std::string>{});
    EXPECT_TRUE(boxes->texts.empty());
}

TEST_F(SkinCheckTest, NamedColoursAreThoseOfTheShippedPanel) {
    // The check's idea of the panel's colours matches the artwork the
    // program ships: lit digits and lamps are what the seeds sit on.
    const IndexedImage img = Shipped();
    std::ifstream in(kList);
    int n, x, y, seen = 0;
    while (in >> n >> x >> y) {
        // Numbers from 100 up are digit segments, such as 101, and smaller ones are lamps.
        EXPECT_EQ(img.at(x, y), n >= 100 ? skin::kDigitLit : skin::kLampLit) << n;
        ++seen;
    }
    // Without this count the test would pass on a list that failed to open or stopped parsing
    // early, since the loop would then check little or nothing.
    EXPECT_EQ(seen, 42);
}

TEST_F(SkinCheckTest, ReorderedPaletteIsToldAndRemapRepairsIt) {
    const IndexedImage shipped = Shipped();
    const IndexedImage edited = ReorderedLikeAnEditor(shipped);
    const std::vector<std::string> problems = skin::Check(edited, kList, &reference);
    // Must stop the test when the list is empty, because problems[0] is read next.
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems[0].find("the colour table is in another order than the panel's"), std::string::npos)
        << Joined(problems);
    EXPECT_NE(problems[0].find("数字オレンジ (lit digits, #ffa820) is at index 7 instead of 9"), std::string::npos)
        << problems[0];
    EXPECT_NE(problems[0].find("--remap"), std::string::npos);
    // Without the model the structure alone shows the damage.
    const std::vector<std::string> bare = skin::Check(edited, kList, nullptr);
    EXPECT_TRUE(Mentions(bare, "element 101 (digit 1, segment a) at (105, 55) on colour 7")) << Joined(bare);
    EXPECT_TRUE(Mentions(bare, "cannot be lit")) << Joined(bare);

    // Remap goes by colour, not by index, so it can undo the shuffle. The full palette comes back
    // from the reference, including the two entries the reordering dropped.
    const IndexedImage repaired = skin::Remap(edited, reference);
    EXPECT_EQ(repaired.palette, shipped.palette);
    EXPECT_EQ(repaired.pixels, shipped.pixels);
    EXPECT_EQ(skin::Check(repaired, kList, &reference), std::vector<std::string>{});
}

TEST_F(SkinCheckTest, RemapRefusesAColourThePanelDoesNotHave) {
    IndexedImage edited = ReorderedLikeAnEditor(Shipped());
    edited.palette[7] = {1, 2, 3};  // the lit digit colour changed
    try {
        skin::Remap(edited, reference);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("#010203 (index 7"), std::string::npos) << e.what();
    }
}

// One way to break a skin: picture and list each alter a fresh copy of the shipped data, and
// expected is a part of the message that must result.
struct BrokenCase {
    const char* name;
    std::function<void(IndexedImage&)> picture;
    std::function<void(std::vector<std::string>&)> list;
    const char* expected;
};

TEST_F(SkinCheckTest, EachBrokenSkinGetsItsMessage) {
    auto same = [](IndexedImage&) {};
    auto keep = [](std::vector<std::string>&) {};
    const std::vector<BrokenCase> cases = {
        {"missing seed", same, [](std::vector<std::string>& l) { std::erase(l, std::string("204 212 213")); },
         "element 204 (digit 2, segment d) has no line in the hot-spot list"},
        {"seed off its element", same,
         [](std::vector<std::string>& l) {
             // The whole line must match. If the shipped list changes this seed, nothing is
             // replaced and the case fails for want of its message.
             for (std::string& s : l)
                 if (s == "303 346 173") s = "303 324 100";
         },
         "element 303 (digit 3, segment c): its seed (324, 100) is on colour 0 (背景１, background 1), which cannot be "
         "lit"},
        {"touching regions",
         [](IndexedImage& img) {
             // A stroke of the lit digit colour from segment a to segment b.
             for (int x = 105; x <= 131; ++x) img.pixels[static_cast<size_t>(55) * img.width + x] = 9;
             // The vertical leg starts at (131, 55), where the horizontal one ended, so the stroke
             // runs unbroken between the two seeds.
             for (int y = 55; y <= 94; ++y) img.pixels[static_cast<size_t>(y) * img.width + 131] = 9;
         },
         keep,
         "element 101 (digit 1, segment a) at (105, 55) and element 102 (digit 1, segment b) at (131, 94) are one "
         "region"},
        {"corner contact",
         [](IndexedImage& img) {
             // A lit pixel of free colour 8 just off a lamp's corner.
             const IndexedImage ref = img;
             // Looks for the first pixel of colour 10 whose upper left surroundings are all below
             // 8, that is, unlit. The conditions cover all four side neighbours of the pixel about
             // to be set, so it meets lit pixels at corners only.
             for (int y = 280; y < 370; ++y)
                 for (int x = 30; x < 110; ++x)
                     if (ref.at(x, y) == 10 && ref.at(x - 1, y) < 8 && ref.at(x, y - 1) < 8 &&
                         ref.at(x - 1, y - 1) < 8 && ref.at(x - 2, y - 1) < 8 && ref.at(x - 1, y - 2) < 8) {
                         // For a lamp pixel at (50, 300) this lights (49, 299), which shares just
                         // a corner with it. The return keeps the damage to this one pixel.
                         img.pixels[static_cast<size_t>(y - 1) * img.width + (x - 1)] = 8;
                         return;
                     }
         },
         keep, "element 1 (lamp 1) touches lit pixels of no element at"},
        {"unknown number", same, [](std::vector<std::string>& l) { l.push_back("3 70 323"); },
         "hot-spot list line 43: 3 is not an element number of the panel"},
        {"text line", same, [](std::vector<std::string>& l) { l.insert(l.begin(), "lamp one 70 323"); },
         "hot-spot list line 1 \"lamp one 70 323\" is not \"number x y\""},
    };
    for (const BrokenCase& c : cases) {
        IndexedImage img = Shipped();
        c.picture(img);
        const std::string list = ListWith(c.list);
        const std::vector<std::string> problems = skin::Check(img, list, &reference);
        EXPECT_TRUE(Mentions(problems, c.expected)) << c.name << ":\n" << Joined(problems);
    }
}

TEST_F(SkinCheckTest, WrongSizeAndDepthAreTold) {
    IndexedImage small = Shipped();
    // 320 x 800 and 640 x 400 both make 256000 pixels, so the pixel data still agrees with the
    // stated size and only the shape is wrong.
    small.width = 320;
    small.height = 800;
    EXPECT_TRUE(
        Mentions(skin::Check(small, kList, nullptr), "the picture is 320 x 800 pixels; the panel is 640 x 400"));
    IndexedImage deep = Shipped();
    deep.colors = 256;
    EXPECT_TRUE(Mentions(skin::Check(deep, kList, nullptr), "the panel needs a 16-colour picture"));
    // A 256-colour picture that uses only the panel's colours maps back onto them.
    deep.palette.resize(256, MagRgb{1, 1, 1});
    // The lit digit colour goes to index 200 and the filler takes its place at 9; the pixels
    // follow in the loop below. Remap has to look past index 15 to find the colour, and must not
    // stumble over filler entries that no pixel uses.
    std::swap(deep.palette[9], deep.palette[200]);
    for (uint8_t& p : deep.pixels)
        if (p == 9) p = 200;
    const IndexedImage back = skin::Remap(deep, reference);
    EXPECT_EQ(back, Shipped());
    EXPECT_TRUE(Mentions(skin::Check(Shipped(), P("none.hsp"), nullptr), "cannot be opened"));
}

TEST_F(SkinCheckTest, CommandLineChecksRefusesForcesAndRemaps) {
    const IndexedImage shipped = Shipped();
    WriteIndexedPng(P("edited.png"), ReorderedLikeAnEditor(shipped));
    std::string out;
    const std::string like = " --like '" + kPanel + "'";

    EXPECT_EQ(Run("check '" + kPanel + "' '" + kList + "'", &out), 0) << out;
    EXPECT_NE(out.find("works as the panel"), std::string::npos) << out;

    EXPECT_EQ(Run("check" + like + " '" + P("edited.png") + "' '" + kList + "'", &out), 1) << out;
    EXPECT_NE(out.find("problems; it will not work as the panel"), std::string::npos) << out;
    EXPECT_NE(out.find("another order"), std::string::npos) << out;

    // encode refuses a broken skin, writes it with --force, repairs it with --remap.
    EXPECT_EQ(Run("encode --hotspots '" + kList + "' '" + P("edited.png") + "' '" + P("a.mag") + "'", &out), 1) << out;
    EXPECT_NE(out.find("not written; --force writes it anyway"), std::string::npos) << out;
    // The file must be absent here, or its presence after the next command would not show that
    // --force wrote it.
    EXPECT_FALSE(fs::exists(P("a.mag")));
    EXPECT_EQ(Run("encode --force --hotspots '" + kList + "' '" + P("edited.png") + "' '" + P("a.mag") + "'", &out), 0)
        << out;
    EXPECT_TRUE(fs::exists(P("a.mag")));
    EXPECT_EQ(
        Run("encode --remap" + like + " --hotspots '" + kList + "' '" + P("edited.png") + "' '" + P("b.mag") + "'",
            &out),
        0)
        << out;
    // This check runs without --like, so the repaired file has to pass on its structure alone; the
    // load below then compares colours and pixels.
    EXPECT_EQ(Run("check '" + P("b.mag") + "' '" + kList + "'", &out), 0) << out;
    BITMAPINFO* info = nullptr;
    void* bits = nullptr;
    ASSERT_EQ(MagLoad(P("b.mag").c_str(), info, bits), 0);
    const IndexedImage back = ImageFromDib(info, bits);
    std::free(info);
    std::free(bits);
    EXPECT_EQ(back, shipped);
}

TEST_F(SkinCheckTest, DecodeOpensExactlyTheNameGiven) {
    fs::copy_file(kPanel, P("MOYO.MAG"));
    std::string out;
    ASSERT_EQ(Run("decode '" + P("MOYO.MAG") + "' '" + P("moyo.png") + "'", &out), 0) << out;
    EXPECT_EQ(ReadIndexedPng(P("moyo.png")), Shipped());
    // No name without an extension is completed either.
    fs::copy_file(kPanel, P("plain"));
    // A valid panel lies next to the broken file. If the tool added an extension to the name,
    // decode would succeed instead of failing with 1.
    fs::copy_file(kPanel, P("plain.mag"));
    std::ofstream(P("plain"), std::ios::trunc) << "not a picture";
    EXPECT_EQ(Run("decode '" + P("plain") + "' '" + P("p.png") + "'", &out), 1);
    EXPECT_EQ(out, "magtool: File '" + P("plain") + "' is not MAG.\n");
    EXPECT_EQ(Run("check '" + P("MOYO.MAG") + "' '" + kList + "'", &out), 0) << out;
}

TEST_F(SkinCheckTest, MaskFileLoadsAsTheProgramWouldExtractIt) {
    std::string out;
    ASSERT_EQ(Run("masks '" + kPanel + "' '" + kList + "' '" + P("qolbreal.wms") + "'", &out), 0) << out;
    EXPECT_EQ(out, P("qolbreal.wms") + ": 42 masks\n");

    // The program's start-up with that file: no notice, the masks of its own
    // extraction.
    fs::copy_file(kPanel, P("qolbreal.mag"));
    // The name goes in without an extension; the .mag and .wms files beside it share this base.
    const std::string base = P("qolbreal");
    BITMAPINFO* info = nullptr;
    void* bits = nullptr;
    MaskInfo* loaded = InitializeMask(base.c_str(), info, bits);
    ASSERT_NE(loaded, nullptr);
    // No box means the mask file was accepted, as falling back to extraction raises a notice.
    EXPECT_TRUE(boxes->texts.empty());
    std::free(info);
    std::free(bits);

    // With the mask file gone and the list in place, the second call has to extract the masks from
    // the picture.
    fs::remove(P("qolbreal.wms"));
    fs::copy_file(kList, P("qolbreal.hsp"));
    MaskInfo* extracted = InitializeMask(base.c_str(), info, bits);
    ASSERT_NE(extracted, nullptr);
    ASSERT_EQ(boxes->texts.size(), 1u);  // the notice
    // Extraction gives the chain in reverse line order, loading in line order.
    std::vector<const MaskInfo*> a, b;
    for (const MaskInfo* m = loaded; m; m = m->next) a.push_back(m);
    // Inserting at the front turns the extracted chain around, so equal positions in a and b mean
    // the same element.
    for (const MaskInfo* m = extracted; m; m = m->next) b.insert(b.begin(), m);
    ASSERT_EQ(a.size(), 42u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i]->number, b[i]->number);
        EXPECT_EQ(a[i]->x, b[i]->x);
        EXPECT_EQ(a[i]->y, b[i]->y);
        // Sizes must agree before the masks are compared, since the comparison reads sizex * sizey
        // items from both.
        ASSERT_EQ(a[i]->sizex, b[i]->sizex);
        ASSERT_EQ(a[i]->sizey, b[i]->sizey);
        EXPECT_TRUE(std::equal(a[i]->mask, a[i]->mask + a[i]->sizex * a[i]->sizey, b[i]->mask)) << a[i]->number;
    }
    // The vectors hold plain pointers into both chains, so deletion has to wait until the
    // comparison is over.
    delete loaded;
    delete extracted;
    std::free(info);
    std::free(bits);

#ifdef MAGTOOL_BUILT_MASKS
    // The mask file the build made is that same file.
    std::ifstream built(MAGTOOL_BUILT_MASKS, std::ios::binary), made(P("qolbreal.wms"), std::ios::binary);
    // An unopened stream would read as empty and give a misleading mismatch, so the test stops
    // here.
    ASSERT_TRUE(built) << MAGTOOL_BUILT_MASKS;
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(built), {}),
              std::string(std::istreambuf_iterator<char>(made), {}));
#endif
}

TEST_F(SkinCheckTest, MasksRefusesABrokenSkin) {
    // The last line of the shipped list belongs to element 9, which the message must then name.
    const std::string list = ListWith([](std::vector<std::string>& l) { l.pop_back(); });
    std::string out;
    EXPECT_EQ(Run("masks '" + kPanel + "' '" + list + "' '" + P("x.wms") + "'", &out), 1);
    EXPECT_NE(out.find("element 9 (lamp 9) has no line in the hot-spot list"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(P("x.wms")));
}

}  // namespace
