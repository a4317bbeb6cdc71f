// SPDX-License-Identifier: MIT
// Segment-mask engine: finds the pixels of every panel element by flood fill,
// keeps them as a chain of bit masks, switches elements lit and unlit in the
// picture, tracks the changed box, hit-tests points and caches the masks in
// a mask file.
//
// The picture is read as little-endian 16-bit words of four 4-bit pixels,
// rows bottom-up. Bit 3 of a pixel's colour index is its "pixel bit"; for
// columns 4w, 4w+1, 4w+2 and 4w+3 it is 0x0080, 0x0008, 0x8000 and 0x0800 of
// word w. Masks and planes only ever hold those bits.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/win32.h"

// One element mask: the bounding box of one region (in words and bottom-up
// rows) with the region's pixel bits, and the link to the next mask.
struct MaskInfo {
    int32_t number;  // element number from the seed line
    int32_t x;  // first word column; the box starts at picture column 4 * x
    int32_t y;  // first row, bottom-up
    int32_t sizex;  // width in words
    int32_t sizey;  // height in rows
    uint16_t* mask;  // sizex * sizey words, rows from y upwards; owned
    MaskInfo* next;  // rest of the chain; owned

    MaskInfo();
    ~MaskInfo();  // releases the row data and the rest of the chain
    MaskInfo(const MaskInfo&) = delete;
    MaskInfo& operator=(const MaskInfo&) = delete;
};

// One entry of the fill's work stack.
struct LineStack {
    int32_t line;  // a row of the fill plane
    int32_t direction;  // +1: go on to row line - 1; -1: go on to row line + 1
};

// Engine-wide state about the one picture of the process.
extern int32_t dibwidth;  // words per row (picture width / 4)
extern int32_t dibheight;  // rows
extern BITMAPINFO* dibinfo;  // the picture loaded by MagDisp
extern void* dibbits;
extern int32_t UpdateRangeSX, UpdateRangeSY, UpdateRangeEX, UpdateRangeEY;
extern const uint16_t _BitMask[4];  // pixel bit by picture column modulo 4

// Flood fill over planes of dibheight rows of dibwidth words.
uint16_t* CalcLine(uint16_t* base, int32_t line);
int LineExtension(uint16_t* _ope, const uint16_t* _src);
int UDExtension(uint16_t* _ope, const uint16_t* _src, const uint16_t* _last);
// Only the seed row may hold fill bits when it starts.
void PlaneExtension(uint16_t* _ope, const uint16_t* _src, int32_t startline);
// A new mask with the bounding box and bits of the filled plane; number and
// next are left for the caller. An empty plane gives sizex = sizey = 0 and
// no row data. Null (after a message) when out of memory.
MaskInfo* BufferToMask(const uint16_t* bbuf);

// Switching and hit testing. Chains may be null.
void MaskOn(MaskInfo* m);
void MaskOff(MaskInfo* m);
void MaskOnByNumber(MaskInfo* chain, int num);
void MaskOffByNumber(MaskInfo* chain, int num);
void MaskAllOff(MaskInfo* chain);
void ClearUpdateRange();
// 1 with the changed box in picture columns and bottom-up rows, 0 when
// nothing was switched since the last clear.
int GetUpdateRange(int32_t& sx, int32_t& sy, int32_t& ex, int32_t& ey);
// Points are picture pixels, origin top-left, y growing down.
int IsInMask(MaskInfo* m, int px, int py);
int MaskByPosition(MaskInfo* chain, int x, int y);

// Files.
int MagDisp(const char* filename);  // 0, or -1 after a message
// Null when the file cannot be opened, is damaged or does not fit the
// loaded picture, or memory runs out. Shows no message. The record of an
// empty region (a seed that found no lit pixel) is read past: it makes no
// mask, as in a fresh extraction.
MaskInfo* LoadMask(const char* filename);
int SaveMask(MaskInfo* chain, const char* filename);  // 0, or -1 after a message
// Loads base + ".mag" and returns its masks, every element unlit, taken from
// base + ".wms" or extracted at the seeds of base + ".hsp". Null on failure
// (the picture is then released and both out-parameters are null).
MaskInfo* InitializeMask(const char* filename, BITMAPINFO*& _dibinfo, void*& _dibbits);
// The extraction of InitializeMask on a list already open, over the engine's
// picture (set by MagDisp): one mask per valid seed line, each switched off,
// the chain in the reverse order of the lines. False, after "Cannot alloc
// memory", when the work planes cannot be allocated (chain null); a mask that
// cannot be allocated ends the list early, as in InitializeMask.
bool ExtractMasks(FILE* list, MaskInfo*& chain);

// ---- Engine internals, open to the tests, benchmarks and fuzz targets.

// One line of the hot-spot list: element number and seed point.
struct SeedLine {
    int32_t number;
    int32_t x;
    int32_t y;
};
// Longest piece of a hot-spot line read at once, the line break included.
constexpr int kSeedLinePiece = 189;
// 1 when text starts with three decimal integers (blanks before each, an
// optional sign) that fit in 32 bits; the rest of the text is ignored.
int ParseSeedLine(const char* text, SeedLine& out);
// Reads the next piece of the list: 1 and the seed for a valid line, 0 for
// an invalid one, -1 at the end of the list or on a read error.
int ReadSeedLine(FILE* fp, SeedLine& out);

// Opens a regular file, never waiting on the way: a FIFO, a folder or a
// device gives null, as a file that cannot be opened. forWriting creates or
// empties the file ("wb"), else it is opened with mode ("rb" or "r").
FILE* OpenRegularFile(const char* filename, bool forWriting, const char* mode = "rb");

// LoadMask and SaveMask on files already open; the caller closes them.
// WriteMaskFile returns false when a write failed.
MaskInfo* ReadMaskFile(FILE* fp);
bool WriteMaskFile(const MaskInfo* chain, FILE* fp);

// The rows and word columns a fill reached: every non-zero word of the
// fill plane lies inside. Empty when firstRow > lastRow.
struct FillBox {
    int32_t firstRow, lastRow, firstWord, lastWord;
};
// Fills the region of the seed (picture column x, line y) into the cleared
// fill plane. Returns 0 when the seed's pixel cannot be lit (the plane stays
// clear), else 1 and the box the fill reached.
int FillFromSeed(uint16_t* ope, const uint16_t* src, int32_t x, int32_t y, FillBox& box);
// BufferToMask scanning only the words inside the box.
MaskInfo* BufferToMask(const uint16_t* bbuf, const FillBox& within);
