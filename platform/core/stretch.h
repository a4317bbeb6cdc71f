// SPDX-License-Identifier: MIT
// The stretch rule of StretchDIBits (blit.cpp), which the backends also
// scale surfaces to the screen by.
#pragma once

#include <cstdint>

namespace layer::core {

// Which source pixel a stretch shows at destination pixel p (0 .. d - 1) of
// one axis, both counted in the picture's own order (columns left to right,
// rows as stored, so bottom-up for a bottom-up picture).
//
// Shrinking deletes rows and columns. The documentation of COLORONCOLOR
// ("deletes all eliminated lines of pixels without trying to preserve their
// information", SetStretchBltMode and the metafile format's StretchMode)
// does not say which survive, so the rule follows what the platform does as
// observed under Wine (StretchDIBits of bottom-up 24-bit and 4-bit pictures,
// source rectangles at the lower left and inside the picture, shrinks of
// 1/3, 1/5, 500/640, 496/640, 300/400, 296/400): the last pixel of the source
// rectangle is kept and positions are measured back from it, destination
// pixel d - 1 - k showing source pixel s - 1 - round(k * s / d), halves
// rounded down. An integral shrink thus keeps the last pixel of every block
// (columns: the rightmost; bottom-up rows: the topmost).
//
// Enlarging repeats the source pixel under each destination pixel's centre.
int64_t StretchSource(int64_t p, int64_t s, int64_t d);

}  // namespace layer::core
