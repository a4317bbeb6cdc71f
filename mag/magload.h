// SPDX-License-Identifier: MIT
// MAG picture decoder: turns a "MAKI02  " file into a device-independent
// bitmap in memory (a BITMAPINFO block and a separate pixel block, rows
// bottom-up, both from malloc and released by the caller with free).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// The 32-byte picture header that follows the comment.
struct MagHeader {
    uint8_t header;
    uint8_t machine;
    uint8_t m_dependence;
    uint8_t screen_mode;  // bit 7 set: 256 colours
    uint16_t sx;
    uint16_t sy;
    uint16_t ex;  // inclusive
    uint16_t ey;  // inclusive
    uint32_t flaga;  // offsets are counted from the header's first byte
    uint32_t flagb;
    uint32_t flagbsize;
    uint32_t pixel;
    uint32_t pixelsize;
};

// The format's 16 copy positions (units to the left, lines upward).
extern const int32_t position[16][2];
// Copy distances in units for the picture being decoded.
extern int32_t pos_offset[16];

// Reads the 32 bytes at buffer into a new header record (delete it).
MagHeader* BufferToHeader(const unsigned char* buffer);

// Decodes a MAG file already in memory. name is the file name used in the
// messages. Returns 0 and the two blocks, or -1 after exactly one message box
// (caption "Loading Error(MAG)") with nothing left allocated.
int MagDecode(const unsigned char* data, size_t size, const char* name, BITMAPINFO*& dibinfo, void*& dibbits);

// Reads and decodes a file; ".mag" is appended when the name holds no ".mag".
// Returns 0 or -1 as MagDecode does.
int MagLoad(const char* filename, BITMAPINFO*& dibinfo, void*& dibbits);

// Width of the flag line: a picture may have at most this many flag bytes
// (8 pixels each at 16 colours, 4 at 256) per line.
constexpr int kMagMaxFlagBytes = 800;
