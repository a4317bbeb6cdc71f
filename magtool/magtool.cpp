// SPDX-License-Identifier: MIT
// magtool: checks and makes MAG pictures and the panel's skin files.
//   magtool decode IN.mag OUT.png            the picture as an indexed PNG
//   magtool encode [OPTIONS] IN.png OUT.mag  an indexed PNG (16 or 256 colours) as MAG
//   magtool check PICTURE HOTSPOTS           whether the pair works as the panel
//   magtool masks PICTURE HOTSPOTS OUT.wms   the panel's mask file
// Every file is opened by exactly the name given.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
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

// The decoder and the mask engine report through message boxes; a
// command-line tool prints them.
class StderrBoxes : public layer::MessageBoxService {
public:
    int show(HWND, const char* text, const char*, UINT) override {
        std::fprintf(stderr, "magtool: %s\n", text ? text : "");
        return IDOK;
    }
};

int Usage() {
    std::fprintf(stderr,
                 "usage: magtool decode IN.mag OUT.png\n"
                 "       magtool encode [--hotspots LIST [--force]] [--remap] [--like PANEL] IN.png OUT.mag\n"
                 "       magtool check [--like PANEL] PICTURE LIST\n"
                 "       magtool masks [--force] PICTURE LIST OUT.wms\n"
                 "PICTURE is a MAG file or an indexed PNG, LIST a hot-spot list (\"number x y\" lines).\n"
                 "--hotspots  check the picture with this list first and refuse a broken skin\n"
                 "--force     write even when the check finds problems\n"
                 "--remap     put each colour back at the index the panel needs, matched by colour\n"
                 "--like      the panel whose colour table is the model (default: the shipped one)\n");
    return 2;
}

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A decoded picture in memory, released with free like the program does.
struct Dib {
    BITMAPINFO* info = nullptr;
    void* bits = nullptr;
    ~Dib() {
        std::free(info);
        std::free(bits);
    }
};

std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("File cannot open '" + path + "'.");
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Error("cannot read '" + path + "'");
    return data;
}

// Decodes the MAG file at exactly this path (no name completion). The
// decoder has shown its message when this fails.
bool DecodeMag(const std::string& path, Dib& dib) {
    const std::vector<unsigned char> data = ReadAll(path);
    return MagDecode(data.data(), data.size(), path.c_str(), dib.info, dib.bits) == 0;
}

bool IsPng(const std::string& path) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::ifstream in(path, std::ios::binary);
    unsigned char head[8] = {};
    in.read(reinterpret_cast<char*>(head), 8);
    return in.gcount() == 8 && std::memcmp(head, sig, 8) == 0;
}

// A MAG file or an indexed PNG.
IndexedImage ReadPicture(const std::string& path) {
    if (IsPng(path)) return ReadIndexedPng(path);
    Dib dib;
    if (!DecodeMag(path, dib)) throw Error("'" + path + "' cannot be read as a MAG file or an indexed PNG");
    return ImageFromDib(dib.info, dib.bits);
}

// The shipped panel beside the tool: installed, share/quolbrix beside bin/;
// in a build tree, the data staged in <build>/share/quolbrix. No path of the
// tree it was built in is kept in the tool, so that two builds of the same
// sources give the same file.
std::string ShippedPanel() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    const fs::path panel = self.parent_path() / ".." / "share" / "quolbrix" / "qolbreal.mag";
    return fs::exists(panel, ec) ? panel.lexically_normal().string() : "";
}

// The model colour table: --like, or the shipped panel. Null when none is
// found and none was asked for.
std::unique_ptr<std::vector<MagRgb>> ModelPalette(const std::string& like, bool required) {
    const std::string path = like.empty() ? ShippedPanel() : like;
    if (path.empty()) {
        if (required) throw Error("the shipped panel qolbreal.mag is not found; name a model with --like PANEL");
        return nullptr;
    }
    IndexedImage model = ReadPicture(path);
    if (model.colors != 16) throw Error("the model '" + path + "' is not a 16-colour picture");
    model.palette.resize(16);
    return std::make_unique<std::vector<MagRgb>>(model.palette);
}

void PrintProblems(const std::string& picture, const std::string& list, const std::vector<std::string>& problems) {
    std::printf("%s with %s: %zu problem%s; it will not work as the panel:\n", picture.c_str(), list.c_str(),
                problems.size(), problems.size() == 1 ? "" : "s");
    for (const std::string& p : problems) std::printf("  - %s\n", p.c_str());
}

void PrintGood(const std::string& picture, const std::string& list) {
    std::printf("%s with %s: works as the panel (640 x 400, 16 colours, all 42 elements)\n", picture.c_str(),
                list.c_str());
}

struct Args {
    std::vector<std::string> files;
    std::string hotspots, like;
    bool force = false, remap = false;
};

// Options may stand anywhere; "--" ends them.
bool ParseArgs(int argc, char** argv, int from, Args& a, bool encodeOptions) {
    bool options = true;
    for (int i = from; i < argc; ++i) {
        const std::string s = argv[i];
        if (options && s == "--") {
            options = false;
        } else if (options && s == "--like" && i + 1 < argc) {
            a.like = argv[++i];
        } else if (options && s == "--force") {
            a.force = true;
        } else if (options && encodeOptions && s == "--hotspots" && i + 1 < argc) {
            a.hotspots = argv[++i];
        } else if (options && encodeOptions && s == "--remap") {
            a.remap = true;
        } else if (options && s.size() > 1 && s[0] == '-') {
            return false;
        } else {
            a.files.push_back(s);
        }
    }
    return true;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) throw Error("cannot write '" + path + "'");
}

int Decode(const Args& a) {
    if (a.files.size() != 2) return Usage();
    Dib dib;
    if (!DecodeMag(a.files[0], dib)) return 1;
    WriteIndexedPng(a.files[1], ImageFromDib(dib.info, dib.bits));
    return 0;
}

int Encode(const Args& a) {
    if (a.files.size() != 2) return Usage();
    const std::string& in = a.files[0];
    IndexedImage image = ReadIndexedPng(in);
    if (a.remap) {
        try {
            image = skin::Remap(image, *ModelPalette(a.like, true));
        } catch (const Error&) {
            throw;
        } catch (const std::runtime_error& e) {
            throw Error(std::string("cannot remap: ") + e.what());
        }
    }
    if (!a.hotspots.empty()) {
        const auto model = ModelPalette(a.like, false);
        const std::vector<std::string> problems = skin::Check(image, a.hotspots, model.get());
        if (!problems.empty()) {
            PrintProblems(in, a.hotspots, problems);
            if (!a.force) {
                std::fprintf(stderr, "magtool: %s not written; --force writes it anyway\n", a.files[1].c_str());
                return 1;
            }
        }
    }
    WriteFile(a.files[1], MagEncode(image));
    return 0;
}

int Check(const Args& a) {
    if (a.files.size() != 2) return Usage();
    const IndexedImage image = ReadPicture(a.files[0]);
    const auto model = ModelPalette(a.like, false);
    const std::vector<std::string> problems = skin::Check(image, a.files[1], model.get());
    if (problems.empty()) {
        PrintGood(a.files[0], a.files[1]);
        return 0;
    }
    PrintProblems(a.files[0], a.files[1], problems);
    return 1;
}

// The program's own extraction over the picture, written as the program
// writes it, then read back to be sure it loads as the same masks.
int Masks(const Args& a) {
    if (a.files.size() != 3) return Usage();
    const std::string &picture = a.files[0], &list = a.files[1], &out = a.files[2];
    const IndexedImage image = ReadPicture(picture);
    const std::vector<std::string> problems = skin::Check(image, list, nullptr);
    if (!problems.empty()) {
        PrintProblems(picture, list, problems);
        if (!a.force) {
            std::fprintf(stderr, "magtool: %s not written; --force writes it anyway\n", out.c_str());
            return 1;
        }
    }
    // The engine's picture as MagDisp leaves it.
    const std::vector<uint8_t> mag = MagEncode(image);
    Dib dib;
    if (MagDecode(mag.data(), mag.size(), picture.c_str(), dib.info, dib.bits) != 0) return 1;
    if (dib.info->bmiHeader.biBitCount != 4) throw Error("'" + picture + "' is not a 16-colour picture");
    dibinfo = dib.info;
    dibbits = dib.bits;
    dibwidth = dib.info->bmiHeader.biWidth / 4;
    dibheight = dib.info->bmiHeader.biHeight;

    FILE* fp = std::fopen(list.c_str(), "r");
    if (!fp) throw Error("cannot open '" + list + "'");
    MaskInfo* chain = nullptr;
    const bool made = ExtractMasks(fp, chain);
    std::fclose(fp);
    std::unique_ptr<MaskInfo> owned(chain);
    if (!made) return 1;
    if (!chain) throw Error("no line of '" + list + "' gives a mask");
    if (SaveMask(chain, out.c_str()) != 0) return 1;

    std::unique_ptr<MaskInfo> back(LoadMask(out.c_str()));
    // Read back, the chain is in the opposite order.
    std::vector<const MaskInfo*> made_, read;
    for (const MaskInfo* m = chain; m; m = m->next)
        if (m->sizex > 0) made_.insert(made_.begin(), m);
    for (const MaskInfo* m = back.get(); m; m = m->next) read.push_back(m);
    bool same = made_.size() == read.size();
    for (size_t i = 0; same && i < read.size(); ++i) {
        const MaskInfo &x = *made_[i], &y = *read[i];
        same = x.number == y.number && x.x == y.x && x.y == y.y && x.sizex == y.sizex && x.sizey == y.sizey &&
               std::memcmp(x.mask, y.mask, sizeof(uint16_t) * static_cast<size_t>(x.sizex) * x.sizey) == 0;
    }
    dibinfo = nullptr;
    dibbits = nullptr;
    if (!same) {
        std::remove(out.c_str());
        throw Error("'" + out + "' does not load back as the masks written");
    }
    std::printf("%s: %zu masks\n", out.c_str(), read.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    layer::SetMessageBoxService(std::make_shared<StderrBoxes>());
    if (argc < 2) return Usage();
    const std::string cmd = argv[1];
    Args a;
    const bool encode = cmd == "encode";
    if (!ParseArgs(argc, argv, 2, a, encode)) return Usage();
    if (!encode && (!a.hotspots.empty() || a.remap)) return Usage();
    try {
        if (cmd == "decode" && a.like.empty() && !a.force) return Decode(a);
        if (encode) return Encode(a);
        if (cmd == "check" && !a.force) return Check(a);
        if (cmd == "masks" && a.like.empty()) return Masks(a);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "magtool: %s\n", e.what());
        return 1;
    }
    return Usage();
}
