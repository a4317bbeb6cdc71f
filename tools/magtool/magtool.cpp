// magtool: checks and makes MAG pictures.
//   magtool decode IN.mag OUT.png   the picture as an indexed PNG
//   magtool encode IN.png OUT.mag   an indexed PNG (16 or 256 colours) as MAG
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "mag/magload.h"
#include "platform/services.h"
#include "tools/magtool/magenc.h"
#include "tools/magtool/pngio.h"

namespace {

// The decoder reports through message boxes; a command-line tool prints them.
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
                 "       magtool encode IN.png OUT.mag\n");
    return 2;
}

int Decode(const char* in, const char* out) {
    BITMAPINFO* info = nullptr;
    void* bits = nullptr;
    if (MagLoad(in, info, bits) != 0) return 1;
    try {
        WriteIndexedPng(out, ImageFromDib(info, bits));
    } catch (const std::exception& e) {
        std::free(info);
        std::free(bits);
        std::fprintf(stderr, "magtool: %s\n", e.what());
        return 1;
    }
    std::free(info);
    std::free(bits);
    return 0;
}

int Encode(const char* in, const char* out) {
    try {
        const std::vector<uint8_t> mag = MagEncode(ReadIndexedPng(in));
        std::ofstream f(out, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(mag.data()), static_cast<std::streamsize>(mag.size()));
        f.close();
        if (!f) throw std::runtime_error(std::string("cannot write '") + out + "'");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "magtool: %s: %s\n", in, e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    layer::SetMessageBoxService(std::make_shared<StderrBoxes>());
    if (argc != 4) return Usage();
    if (std::strcmp(argv[1], "decode") == 0) return Decode(argv[2], argv[3]);
    if (std::strcmp(argv[1], "encode") == 0) return Encode(argv[2], argv[3]);
    return Usage();
}
