// SPDX-License-Identifier: MIT
#include "magtool/skincheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "lcdisp/lcdispw.h"

namespace skin {

// Checks whether an indexed picture and a list of seed points work together as a switchable panel,
// and can move a picture's colours back to the indices of a reference table. The check first tests
// size, colour count and palette order, then reads the seeds and flood-fills from each usable one
// over a plane holding only the pixels with index 8 or more. Each filled region gets the index of
// its first seed as id, and a per-pixel label map and a region-to-seeds map carry those ids into
// the later tests for sharing, colour and corner contact. Messages are gathered, grouped by kind
// and flushed at the end. The fill works on the global dibwidth and dibheight, which are set for
// it and put back afterwards.
const NamedColour kNamedColours[12] = {
    {9, "数字オレンジ", "lit digits"}, {1, "数字オレンジ消灯時", "unlit digits"},
    {10, "電源赤", "lit lamps"},       {2, "電源赤消灯時", "unlit lamps"},
    {5, "外周色１", "rim 1"},          {6, "外周色２", "rim 2"},
    {13, "外周色３", "rim 3"},         {14, "外周色４", "rim 4"},
    {15, "白枠", "white frame"},       {0, "背景１", "background 1"},
    {3, "背景２", "background 2"},     {11, "背景３", "background 3"},
};

// A segment number is digit * 100 + segment, with segments counted from 1; the single-figure
// numbers at the end are the lamps. Missing elements are reported in this order.
const int kElements[42] = {
    101, 102, 103, 104, 105, 106, 107, 201, 202, 203, 204, 205, 206, 207, 301, 302, 303, 304, 305, 306, 307,
    401, 402, 403, 404, 405, 406, 407, 501, 502, 503, 504, 505, 506, 507, 1,   2,   5,   6,   7,   8,   9,
};

namespace {

// The range alone would let gaps through: 300 and 308 lie inside it, but their remainders 0 and 8
// are no segments.
bool IsDigitSegment(int n) { return n >= 101 && n <= 507 && n % 100 >= 1 && n % 100 <= 7; }
bool IsElement(int n) { return std::find(std::begin(kElements), std::end(kElements), n) != std::end(kElements); }

// Formatted in one piece: "(" + std::to_string(x) + ... made GCC 12 at -O3
// warn of an overlapping copy inside the string's own code.
std::string Pos(int x, int y) {
    // Two ints of full length, 11 characters each with the sign, need 26 characters and the
    // terminator, so 32 is enough.
    char text[32];
    std::snprintf(text, sizeof text, "(%d, %d)", x, y);
    return text;
}

const NamedColour* NamedAt(int index) {
    for (const NamedColour& c : kNamedColours)
        if (c.index == index) return &c;
    return nullptr;
}

// "colour 15 (白枠, white frame)" or "colour 12".
std::string ColourIndexText(int index) {
    std::string s = "colour " + std::to_string(index);
    if (const NamedColour* c = NamedAt(index)) s += std::string(" (") + c->name + ", " + c->meaning + ")";
    return s;
}

// A palette may be shorter than the colour count, so an index past its end gives a
// value-initialised colour instead of reading outside the vector. The index must not be negative.
MagRgb PaletteAt(const IndexedImage& img, int i) {
    return i < static_cast<int>(img.palette.size()) ? img.palette[static_cast<size_t>(i)] : MagRgb{};
}

struct Seed {
    int line;  // 1-based piece of the list
    SeedLine s;
};

// Reads the list as the engine does: pieces of up to kSeedLinePiece bytes.
bool ReadList(const std::string& path, std::vector<Seed>& seeds, std::vector<std::string>& problems) {
    FILE* fp = std::fopen(path.c_str(), "r");
    if (!fp) {
        problems.push_back("the hot-spot list '" + path + "' cannot be opened: " + std::strerror(errno));
        return false;
    }
    // The extra byte is for the terminator fgets writes. A text line longer than a piece is read
    // in several turns, and each turn raises the line number used in messages.
    char piece[kSeedLinePiece + 1];
    for (int line = 1; std::fgets(piece, sizeof piece, fp); ++line) {
        SeedLine s;
        if (ParseSeedLine(piece, s)) {
            seeds.push_back({line, s});
            continue;
        }
        // The line end is cut off so that the quoted text stays on one line of the message. Blank
        // pieces are passed over without a message, and long ones are shortened to 40 bytes plus
        // dots.
        std::string text(piece);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) continue;  // blank
        if (text.size() > 40) text = text.substr(0, 40) + "...";
        problems.push_back("hot-spot list line " + std::to_string(line) + " \"" + text +
                           "\" is not \"number x y\"; the program skips it");
    }
    std::fclose(fp);
    return true;
}

// The same problem of many elements is told once, with a few of them.
class Findings {
public:
    // Holds a reference to the caller's vector, which must outlive this object. Nothing reaches
    // that vector until Flush, so messages pushed to it directly before then come out ahead of the
    // ones gathered here.
    explicit Findings(std::vector<std::string>& out) : out_(out) {}
    // An empty kind marks a message that stands alone, so grouped messages must use a non-empty
    // kind.
    void Add(const std::string& text) { order_.push_back({"", text}); }
    // header: what the elements of this kind share ("%d" is their count);
    // item: this element; full: the sentence when only a few have it.
    void Add(const std::string& kind, const std::string& header, const std::string& item, const std::string& full) {
        // Only the first item of a kind enters order_, so the whole group is printed where its
        // first member turned up. The header is overwritten by each call and should be the same
        // for the whole kind.
        auto& k = kinds_[kind];
        if (k.items.empty()) order_.push_back({kind, ""});
        k.header = header;
        k.items.push_back(item);
        k.full.push_back(full);
    }
    void Flush() {
        for (const auto& [kind, text] : order_) {
            if (kind.empty()) {
                out_.push_back(text);
                continue;
            }
            const Kind& k = kinds_[kind];
            // Up to kFew items are told in full sentences. With 5 items, the header gets 5 in
            // place of %d, three short items follow, and the line ends in "and 2 more".
            if (k.items.size() <= kFew) {
                out_.insert(out_.end(), k.full.begin(), k.full.end());
                continue;
            }
            std::string line = k.header;
            const size_t at = line.find("%d");
            if (at != std::string::npos) line.replace(at, 2, std::to_string(k.items.size()));
            line += ": ";
            for (size_t i = 0; i < kFew; ++i) line += k.items[i] + "; ";
            line += "and " + std::to_string(k.items.size() - kFew) + " more";
            out_.push_back(line);
        }
        order_.clear();
        kinds_.clear();
    }

private:
    static constexpr size_t kFew = 3;
    struct Kind {
        std::string header;
        std::vector<std::string> items, full;
    };
    std::vector<std::string>& out_;
    std::vector<std::pair<std::string, std::string>> order_;
    std::map<std::string, Kind> kinds_;
};

// One seed's region: picture pixels (y * width + x), sorted.
struct Region {
    // The sorted order matters: the front is the topmost pixel, leftmost in its row, and the first
    // pixel met of each colour is the one quoted in messages.
    std::vector<int32_t> pixels;
    int id = -1;  // index of the first seed with this region
};

}  // namespace

std::string DescribeElement(int number) {
    std::string s = "element " + std::to_string(number);
    // Element 203 becomes digit 2, segment c: 203 / 100 is 2, and 'a' + 3 - 1 is 'c'. Segments are
    // tested first, so what is left of kElements in the second branch is lamps. Other numbers get
    // no bracket.
    if (IsDigitSegment(number))
        s += " (digit " + std::to_string(number / 100) + ", segment " + static_cast<char>('a' + number % 100 - 1) + ")";
    else if (IsElement(number))
        s += " (lamp " + std::to_string(number) + ")";
    return s;
}

std::string ColourText(const MagRgb& c) {
    // Exactly the hash sign, six hex digits and the terminator.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

// Stops early only where later steps could not work: a wrong colour count, a width that does not
// divide, or a list that cannot be opened. A picture of another size than the panel's is reported
// and still examined, with its own width and height used throughout.
std::vector<std::string> Check(const IndexedImage& image, const std::string& hotspotPath,
                               const std::vector<MagRgb>* reference) {
    std::vector<std::string> problems;
    const int w = image.width, h = image.height;

    if (w != kPanelWidth || h != kPanelHeight)
        problems.push_back("the picture is " + std::to_string(w) + " x " + std::to_string(h) +
                           " pixels; the panel is 640 x 400");
    // Must come before the code below, which packs two indices into a byte and keeps 16-slot
    // tables. Pixel values are taken to be below the colour count.
    if (image.colors != 16) {
        problems.push_back("the picture has " + std::to_string(image.colors) +
                           " colours; the panel needs a 16-colour picture (colour indices 0 to 15); magtool encode "
                           "--remap maps a picture that uses only the panel's colours onto them");
        return problems;
    }
    if (w <= 0 || h <= 0 || w % 8 != 0) {
        problems.push_back("the width is not a multiple of 8, so the regions cannot be worked out");
        return problems;
    }

    // Colours moved to other indices, told by the shipped panel's colours.
    if (reference && reference->size() == 16) {
        std::vector<bool> used(16, false);
        for (uint8_t p : image.pixels) used[p] = true;
        std::vector<std::string> named, others;
        // The named colours first, in the colour dialog's order.
        std::vector<int> order;
        // After the twelve named indices come the unnamed ones: 4, 7, 8 and 12.
        for (const NamedColour& c : kNamedColours) order.push_back(c.index);
        for (int r = 0; r < 16; ++r)
            if (!NamedAt(r)) order.push_back(r);
        for (int r : order) {
            const MagRgb want = (*reference)[static_cast<size_t>(r)];
            // A reference colour still at its own index has not moved. Otherwise the first other
            // index holding it is reported. If entries 1 and 9 are swapped, r = 9 finds its colour
            // at p = 1 and gives "is at index 1 instead of 9".
            if (PaletteAt(image, r) == want) continue;
            for (int p = 0; p < 16; ++p) {
                // The last test passes over an index that has this same colour in the reference
                // too: there it is in its proper place and says nothing about a move.
                if (p == r || !(PaletteAt(image, p) == want) || (*reference)[static_cast<size_t>(p)] == want) continue;
                // An unnamed colour that landed on an entry no pixel uses changes nothing visible,
                // so it is left out; a named colour is told even then.
                if (!used[static_cast<size_t>(p)] && !NamedAt(r)) continue;
                const NamedColour* n = NamedAt(r);
                (n ? named : others)
                    .push_back(
                        (n ? std::string(n->name) + " (" + n->meaning + ", " : "colour " + ColourText(want) + " (") +
                        (n ? ColourText(want) : "free") + ") is at index " + std::to_string(p) + " instead of " +
                        std::to_string(r));
                break;
            }
        }
        if (!named.empty() || !others.empty()) {
            std::string line = "the colour table is in another order than the panel's (image editors reorder it): ";
            named.insert(named.end(), others.begin(), others.end());
            // Named colours stand in front, so they take the three places first. Five moved
            // colours give three texts and "and 2 more".
            const size_t shown = std::min<size_t>(named.size(), 3);
            for (size_t i = 0; i < shown; ++i) line += named[i] + (i + 1 < shown ? ", " : "");
            if (named.size() > shown) line += ", and " + std::to_string(named.size() - shown) + " more";
            line += "; magtool encode --remap puts each colour back";
            problems.push_back(line);
        }
    }

    std::vector<Seed> seeds;
    if (!ReadList(hotspotPath, seeds, problems)) return problems;
    Findings f(problems);

    // The picture as the engine holds it: 4-bit pixels, rows bottom-up, read
    // as little-endian words; the source plane keeps their pixel bits.
    const int32_t savedWidth = dibwidth, savedHeight = dibheight;
    // The width is counted in 16-bit words of four pixels: 640 pixels are 160 words, and a 640 x
    // 400 picture takes 64000. Both globals must be set before the first fill. No return lies
    // between here and the point where they are restored.
    dibwidth = w / 4;
    dibheight = h;
    const size_t words = static_cast<size_t>(dibwidth) * static_cast<size_t>(dibheight);
    std::vector<uint16_t> src(words + 1, 0), ope(words + 1, 0);
    for (int r = 0; r < h; ++r) {
        const int y = h - 1 - r;
        for (int wd = 0; wd < dibwidth; ++wd) {
            const int x = 4 * wd;
            const uint8_t b0 = static_cast<uint8_t>(image.at(x, y) << 4 | image.at(x + 1, y));
            const uint8_t b1 = static_cast<uint8_t>(image.at(x + 2, y) << 4 | image.at(x + 3, y));
            // The mask keeps the top bit of each 4-bit pixel, which is set for indices 8 to 15.
            // Pixels 9, 0, 10, 3 give b0 = 0x90 and b1 = 0xA3, the word 0xA390, and after the mask
            // 0x8080: the first and third pixels can be lit.
            src[static_cast<size_t>(r) * dibwidth + wd] = static_cast<uint16_t>((b0 | b1 << 8) & 0x8888);
        }
    }

    // Runs parallel to seeds. A seed that is skipped or cannot be filled keeps id -1 and so takes
    // no part in the region tests.
    std::vector<Region> regions(seeds.size());
    std::vector<int> label(static_cast<size_t>(w) * h, -1);  // region id of each pixel
    std::map<int, std::vector<size_t>> byNumber;
    for (size_t i = 0; i < seeds.size(); ++i) {
        const Seed& sd = seeds[i];
        const SeedLine& s = sd.s;
        const std::string what = DescribeElement(s.number);
        if (!IsElement(s.number)) {
            f.Add("hot-spot list line " + std::to_string(sd.line) + ": " + std::to_string(s.number) +
                  " is not an element number of the panel (101-107 ... 501-507, lamps 1, 2, 5-9)");
            continue;
        }
        // Recorded before the position and colour tests, so an element whose seed is bad is not
        // reported as missing from the list as well.
        byNumber[s.number].push_back(i);
        // Has to precede the pixel lookup below, which needs a position inside the picture.
        if (s.x < 0 || s.y < 0 || s.x >= w || s.y >= h) {
            f.Add(what + ": its seed " + Pos(s.x, s.y) + " lies outside the " + std::to_string(w) + " x " +
                  std::to_string(h) + " picture; the program skips it");
            continue;
        }
        const int idx = image.at(s.x, s.y);
        if (idx < 8) {
            f.Add("unlit seed",
                  "%d seeds are on colours that cannot be lit (a seed must be on a lit colour, 8 to 15, inside its "
                  "element)",
                  what + " at " + Pos(s.x, s.y) + " on colour " + std::to_string(idx),
                  what + ": its seed " + Pos(s.x, s.y) + " is on " + ColourIndexText(idx) +
                      ", which cannot be lit; a seed must be on a lit colour (8 to 15) inside the element");
            continue;
        }
        FillBox box;
        if (!FillFromSeed(ope.data(), src.data(), s.x, s.y, box)) continue;
        Region& reg = regions[i];
        for (int32_t r = box.firstRow; r <= box.lastRow; ++r)
            for (int32_t wd = box.firstWord; wd <= box.lastWord; ++wd) {
                // The fill's bits are turned into picture positions: rows are flipped back to
                // top-down, so with h = 400 plane row 0 is picture row 399. Each word is then
                // cleared, because the plane is shared by the fills and leftover bits would be
                // counted into the next region whose box covers them.
                uint16_t& v = ope[static_cast<size_t>(r) * dibwidth + wd];
                for (int k = 0; k < 4; ++k)
                    if (v & _BitMask[k]) reg.pixels.push_back(static_cast<int32_t>((h - 1 - r) * w + 4 * wd + k));
                v = 0;
            }
        std::sort(reg.pixels.begin(), reg.pixels.end());
        // Regions are whole 4-connected groups: equal or disjoint.
        const int owner = label[static_cast<size_t>(reg.pixels.front())];
        if (owner >= 0) {
            reg.id = owner;
            continue;
        }
        reg.id = static_cast<int>(i);
        for (int32_t p : reg.pixels) label[static_cast<size_t>(p)] = reg.id;
    }
    dibwidth = savedWidth;
    dibheight = savedHeight;

    for (int n : kElements)
        if (!byNumber.count(n))
            f.Add("missing", "%d elements have no line in the hot-spot list", DescribeElement(n),
                  DescribeElement(n) + " has no line in the hot-spot list");

    // Seeds of different elements in one region, and one element listed
    // twice in the same region.
    std::map<int, std::vector<size_t>> byRegion;
    // Seeds are added in rising order, so the first member of each list is the seed whose index is
    // the region's id.
    for (size_t i = 0; i < seeds.size(); ++i)
        if (regions[i].id >= 0) byRegion[regions[i].id].push_back(i);
    for (const auto& [id, members] : byRegion) {
        // Each pair is told by itself, so three seeds in one region give three messages.
        for (size_t a = 0; a < members.size(); ++a)
            for (size_t b = a + 1; b < members.size(); ++b) {
                const Seed& sa = seeds[members[a]];
                const Seed& sb = seeds[members[b]];
                if (sa.s.number == sb.s.number) {
                    f.Add(DescribeElement(sa.s.number) + " is listed twice in one region (lines " +
                          std::to_string(sa.line) + " and " + std::to_string(sb.line) + ")");
                } else {
                    f.Add(DescribeElement(sa.s.number) + " at " + Pos(sa.s.x, sa.s.y) + " and " +
                          DescribeElement(sb.s.number) + " at " + Pos(sb.s.x, sb.s.y) +
                          " are one region: their lit pixels touch, so they would always switch "
                          "together");
                }
            }
    }

    // What each region holds and what it touches corner to corner.
    std::set<std::pair<int, int>> pairsTold;
    for (const auto& [id, members] : byRegion) {
        // A shared region is judged and named by its first seed only; the sharing itself was
        // reported above.
        const Seed& sd = seeds[members.front()];
        const int number = sd.s.number;
        const Region& reg = regions[static_cast<size_t>(id)];
        const std::string what = DescribeElement(number);
        const int lit = IsDigitSegment(number) ? kDigitLit : kLampLit;

        std::map<int, std::pair<size_t, int32_t>> colours;  // index: count, first pixel
        for (int32_t p : reg.pixels) {
            auto& c = colours[image.pixels[static_cast<size_t>(p)]];
            if (c.first++ == 0) c.second = p;
        }
        int body = -1;
        size_t bodyCount = 0;
        // The body is the colour with the most pixels. The map runs in index order and the
        // comparison is strict, so a tie goes to the lower index: 50 pixels each of 9 and 10 make
        // 9 the body.
        for (const auto& [idx, c] : colours)
            if (c.first > bodyCount) body = idx, bodyCount = c.first;
        if (body != lit) {
            f.Add("drawn in",
                  "%d elements are drawn in other colours than the program lights them in (digits 9, lamps 10)",
                  what + " in colour " + std::to_string(body),
                  what + ": it is drawn in " + ColourIndexText(body) + "; the program lights " +
                      (lit == kDigitLit ? "digits" : "lamps") + " in " + ColourIndexText(lit));
        }
        for (const auto& [idx, c] : colours) {
            if (idx == body || idx == 8 || idx == 12) continue;  // 8 and 12 are free for artwork
            const int32_t p = c.second;
            f.Add("takes in", "%d times a region takes in other lit artwork, which would switch with its element",
                  what + ": " + std::to_string(c.first) + " pixels of colour " + std::to_string(idx) + " from " +
                      Pos(p % w, p / w),
                  what + ": its region also takes in " + std::to_string(c.first) + " pixels of " +
                      ColourIndexText(idx) + ", the first at " + Pos(p % w, p / w) +
                      ": the element touches other lit artwork, which would switch with it");
        }
        // Indices pair up eight apart: lit 9 with unlit 1, lit 10 with unlit 2. Equal colours in
        // both would hide the switching.
        if (body >= 8 && PaletteAt(image, body) == PaletteAt(image, body - 8))
            f.Add(what + ": lit " + ColourIndexText(body) + " and its unlit partner " + ColourIndexText(body - 8) +
                  " are the same colour " + ColourText(PaletteAt(image, body)) + ", so the element never changes");

        // Lightable pixels outside the region that touch it at a corner.
        bool strayTold = false;
        for (int32_t p : reg.pixels) {
            const int x = p % w, y = p / w;
            // Only the four diagonal neighbours are looked at; lit pixels that share an edge
            // already belong to one region. A diagonal neighbour can be in the same region by
            // another path, which the id test below lets pass.
            for (int dy : {-1, 1})
                for (int dx : {-1, 1}) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || image.at(nx, ny) < 8) continue;
                    const int other = label[static_cast<size_t>(ny) * w + nx];
                    if (other == id) continue;
                    if (other >= 0) {
                        // The smaller id goes first, so regions 3 and 7 give the key (3, 7) from
                        // either side and the pair is told once, however many corners meet.
                        const std::pair<int, int> key{std::min(id, other), std::max(id, other)};
                        if (!pairsTold.insert(key).second) continue;
                        f.Add(what + " and " + DescribeElement(seeds[static_cast<size_t>(other)].s.number) +
                              " touch corner to corner at " + Pos(x, y) + " and " + Pos(nx, ny) +
                              "; keep one unlit pixel between elements");
                    } else if (!strayTold) {
                        // One stray pixel per region is enough; a long slanted edge would
                        // otherwise fill the group with the same element.
                        strayTold = true;
                        f.Add("stray", "%d elements touch lit pixels of no element at a corner",
                              what + " at " + Pos(nx, ny),
                              what + " touches lit pixels of no element at " + Pos(nx, ny) + " (" +
                                  ColourIndexText(image.at(nx, ny)) +
                                  ") corner to corner; keep an unlit pixel between");
                    }
                }
        }
    }
    f.Flush();
    return problems;
}

IndexedImage Remap(const IndexedImage& image, const std::vector<MagRgb>& reference) {
    if (reference.size() != 16) throw std::runtime_error("the panel's colour table does not have 16 colours");
    // Pixel values index these tables directly, so they must be below image.colors. The source may
    // have more than 16 colours.
    std::vector<size_t> count(static_cast<size_t>(image.colors), 0);
    std::vector<int32_t> first(static_cast<size_t>(image.colors), -1);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint8_t p = image.pixels[i];
        if (count[p]++ == 0) first[p] = static_cast<int32_t>(i);
    }
    std::vector<uint8_t> to(static_cast<size_t>(image.colors), 0);
    for (int p = 0; p < image.colors; ++p) {
        // Entries no pixel uses are passed over, so a foreign colour that is merely in the table
        // does not make the call fail.
        if (!count[static_cast<size_t>(p)]) continue;
        const MagRgb c = PaletteAt(image, p);
        int target = -1;
        // If the reference holds a colour twice, a pixel already on one of those indices stays
        // there. Otherwise the lowest matching index is taken.
        if (p < 16 && reference[static_cast<size_t>(p)] == c) target = p;
        for (int r = 0; r < 16 && target < 0; ++r)
            if (reference[static_cast<size_t>(r)] == c) target = r;
        if (target < 0) {
            const int32_t f = first[static_cast<size_t>(p)];
            throw std::runtime_error("the colour " + ColourText(c) + " (index " + std::to_string(p) + ", " +
                                     std::to_string(count[static_cast<size_t>(p)]) + " pixels, the first at " +
                                     Pos(f % image.width, f / image.width) +
                                     ") is not one of the panel's 16 colours, so --remap cannot tell its index");
        }
        to[static_cast<size_t>(p)] = static_cast<uint8_t>(target);
    }
    IndexedImage out = image;
    out.colors = 16;
    out.palette = reference;
    // Each pixel goes through the finished table once, so a swap works: with 1 to 9 and 9 to 1, a
    // pixel moved to 9 is not moved back.
    for (uint8_t& p : out.pixels) p = to[p];
    return out;
}

}  // namespace skin
