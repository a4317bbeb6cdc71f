// SPDX-License-Identifier: MIT
// The hot-spot list reader on arbitrary bytes: pieces agree with "%d %d %d"
// wherever that is defined, and every seed in the picture fills cleanly.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lcdisp/fuzz/fuzz_support.h"

namespace {

// True when no run of digits is long enough to overflow 32 bits.
bool ShortNumbers(const char* s) {
    int run = 0;
    for (; *s; s++) {
        run = (*s >= '0' && *s <= '9') ? run + 1 : 0;
        if (run > 9) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> bits = lcdfuzz::Picture();
    lcdfuzz::Install(bits);
    const size_t words = static_cast<size_t>(dibwidth) * dibheight;
    std::vector<uint16_t> src(words), ope(words, 0);
    const uint16_t* pic = reinterpret_cast<const uint16_t*>(bits.data());
    for (size_t i = 0; i < words; i++) src[i] = pic[i] & 0x8888;

    std::vector<char> text(data, data + size);
    FILE* fp = fmemopen(size ? text.data() : nullptr, size ? size : 1, "r");
    if (!fp) return 0;
    SeedLine s;
    size_t pieces = 0;
    for (int r; size && (r = ReadSeedLine(fp, s)) >= 0;) {
        if (++pieces > size) __builtin_trap();  // each piece uses up input
        if (!r || s.x < 0 || s.x >= 4 * dibwidth || s.y < 0 || s.y >= dibheight) continue;
        FillBox box;
        if (!FillFromSeed(ope.data(), src.data(), s.x, s.y, box)) continue;
        MaskInfo* m = BufferToMask(ope.data(), box);
        if (!m || !IsInMask(m, s.x, s.y)) __builtin_trap();
        std::fill(ope.begin(), ope.end(), 0);
        delete m;
    }
    fclose(fp);

    // The whole input as one line, beside sscanf where it is defined.
    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.c_str();  // up to the first NUL
    SeedLine mine{};
    const int ok = ParseSeedLine(line.c_str(), mine);
    if (ShortNumbers(line.c_str())) {
        int a = 0, b = 0, c = 0;
        const int n = sscanf(line.c_str(), "%d %d %d", &a, &b, &c);
        if ((n == 3) != (ok == 1)) __builtin_trap();
        if (ok && (mine.number != a || mine.x != b || mine.y != c)) __builtin_trap();
    }
    dibbits = nullptr;
    return 0;
}
