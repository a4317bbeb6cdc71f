// SPDX-License-Identifier: MIT
// The mask chain, switching of elements in the picture, the update range and
// hit testing.
#include <algorithm>
#include <bit>

#include "lcdisp/lcdispw.h"

// The picture's bytes are read as 16-bit words with the pixel bits at fixed
// positions, which holds for little-endian words only.
static_assert(std::endian::native == std::endian::little, "the mask engine reads little-endian words");

int32_t dibwidth = 0;
int32_t dibheight = 0;
BITMAPINFO* dibinfo = nullptr;
void* dibbits = nullptr;
int32_t UpdateRangeSX = 0, UpdateRangeSY = 0, UpdateRangeEX = 0, UpdateRangeEY = 0;
const uint16_t _BitMask[4] = {0x0080, 0x0008, 0x8000, 0x0800};

MaskInfo::MaskInfo() : number(0), x(0), y(0), sizex(0), sizey(0), mask(nullptr), next(nullptr) {}

MaskInfo::~MaskInfo() {
    delete[] mask;
    // Unlink iteratively: a long chain read from a file must not exhaust the
    // stack through recursive destructors.
    MaskInfo* p = next;
    while (p) {
        MaskInfo* n = p->next;
        p->next = nullptr;
        delete p;
        p = n;
    }
}

namespace {

uint16_t* PictureRow(int32_t row) { return static_cast<uint16_t*>(dibbits) + static_cast<size_t>(row) * dibwidth; }

void WidenUpdateRange(const MaskInfo* m) {
    UpdateRangeSX = std::min(UpdateRangeSX, m->x);
    UpdateRangeSY = std::min(UpdateRangeSY, m->y);
    UpdateRangeEX = std::max(UpdateRangeEX, m->x + m->sizex - 1);
    UpdateRangeEY = std::max(UpdateRangeEY, m->y + m->sizey - 1);
}

}  // namespace

void MaskOn(MaskInfo* m) {
    if (!m) return;
    for (int32_t j = 0; j < m->sizey; j++) {
        uint16_t* row = PictureRow(m->y + j) + m->x;
        const uint16_t* bits = m->mask + static_cast<size_t>(j) * m->sizex;
        for (int32_t i = 0; i < m->sizex; i++) row[i] |= bits[i];
    }
    WidenUpdateRange(m);
}

void MaskOff(MaskInfo* m) {
    if (!m) return;
    for (int32_t j = 0; j < m->sizey; j++) {
        uint16_t* row = PictureRow(m->y + j) + m->x;
        const uint16_t* bits = m->mask + static_cast<size_t>(j) * m->sizex;
        for (int32_t i = 0; i < m->sizex; i++) row[i] &= static_cast<uint16_t>(~bits[i]);
    }
    WidenUpdateRange(m);
}

void MaskOnByNumber(MaskInfo* chain, int num) {
    for (MaskInfo* m = chain; m; m = m->next)
        if (m->number == num) MaskOn(m);
}

void MaskOffByNumber(MaskInfo* chain, int num) {
    for (MaskInfo* m = chain; m; m = m->next)
        if (m->number == num) MaskOff(m);
}

void MaskAllOff(MaskInfo* chain) {
    for (MaskInfo* m = chain; m; m = m->next) MaskOff(m);
}

void ClearUpdateRange() {
    UpdateRangeSX = dibwidth;
    UpdateRangeSY = dibheight;
    UpdateRangeEX = 0;
    UpdateRangeEY = 0;
}

int GetUpdateRange(int32_t& sx, int32_t& sy, int32_t& ex, int32_t& ey) {
    if (UpdateRangeSX > UpdateRangeEX || UpdateRangeSY > UpdateRangeEY) return 0;
    sx = 4 * UpdateRangeSX;
    sy = UpdateRangeSY;
    ex = 4 * UpdateRangeEX + 3;
    ey = UpdateRangeEY;
    return 1;
}

int IsInMask(MaskInfo* m, int px, int py) {
    if (!m || px < 0) return 0;
    // 64-bit so that points far off the picture cannot overflow.
    const int64_t c = static_cast<int64_t>(px / 4) - m->x;
    const int64_t r = (static_cast<int64_t>(dibheight) - 1 - py) - m->y;
    if (c < 0 || r < 0 || c > m->sizex - 1 || r > m->sizey - 1) return 0;
    return (m->mask[r * m->sizex + c] & _BitMask[px % 4]) ? 1 : 0;
}

int MaskByPosition(MaskInfo* chain, int x, int y) {
    for (MaskInfo* m = chain; m; m = m->next)
        if (IsInMask(m, x, y)) return m->number;
    return -1;
}
