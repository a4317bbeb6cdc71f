// SPDX-License-Identifier: MIT
// LoadMask on arbitrary bytes with a picture loaded: whatever it accepts
// must lie inside the picture, switch cleanly and survive a write and read.
#include <cstdio>
#include <cstring>
#include <vector>

#include "lcdisp/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> bits = lcdfuzz::Picture();
    lcdfuzz::Install(bits);
    std::vector<unsigned char> bytes(data, data + size);
    FILE* fp = fmemopen(size ? bytes.data() : nullptr, size ? size : 1, "rb");
    if (!fp) return 0;
    MaskInfo* chain = size ? ReadMaskFile(fp) : nullptr;
    fclose(fp);
    if (!chain) return 0;

    for (MaskInfo* m = chain; m; m = m->next) {
        if (m->x < 0 || m->y < 0 || m->sizex < 1 || m->sizey < 1 || m->x + m->sizex > dibwidth ||
            m->y + m->sizey > dibheight || !m->mask)
            __builtin_trap();
        for (int32_t i = 0; i < m->sizex * m->sizey; i++)
            if (m->mask[i] & ~0x8888u) __builtin_trap();
    }
    // Switching touches only pixel bits and comes back exactly.
    const std::vector<unsigned char> before = bits;
    MaskAllOff(chain);
    for (MaskInfo* m = chain; m; m = m->next) MaskOn(m);
    for (size_t i = 0; i < before.size(); i++)
        if ((bits[i] & 0x77) != (before[i] & 0x77)) __builtin_trap();
    for (int y = -1; y <= lcdfuzz::kHeight; y += 3)
        for (int x = -1; x <= lcdfuzz::kWidth; x += 5) (void)MaskByPosition(chain, x, y);

    // Written and read again, the chain comes back whole, in reverse order.
    char* out = nullptr;
    size_t outSize = 0;
    FILE* w = open_memstream(&out, &outSize);
    if (!w) __builtin_trap();
    if (!WriteMaskFile(chain, w)) __builtin_trap();
    fclose(w);
    FILE* r = fmemopen(out, outSize, "rb");
    MaskInfo* back = r ? ReadMaskFile(r) : nullptr;
    if (r) fclose(r);
    free(out);
    std::vector<const MaskInfo*> fwd;
    for (MaskInfo* m = chain; m; m = m->next) fwd.push_back(m);
    const MaskInfo* b = back;
    for (size_t i = fwd.size(); i-- > 0; b = b->next) {
        if (!b || b->number != fwd[i]->number || b->x != fwd[i]->x || b->y != fwd[i]->y || b->sizex != fwd[i]->sizex ||
            b->sizey != fwd[i]->sizey ||
            memcmp(b->mask, fwd[i]->mask, sizeof(uint16_t) * fwd[i]->sizex * fwd[i]->sizey) != 0)
            __builtin_trap();
    }
    if (b) __builtin_trap();
    delete back;
    delete chain;
    dibbits = nullptr;
    return 0;
}
