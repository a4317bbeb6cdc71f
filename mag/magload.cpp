// SPDX-License-Identifier: MIT
#include "mag/magload.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const int32_t position[16][2] = {
    {0, 0}, {1, 0}, {2, 0}, {4, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2},
    {2, 2}, {0, 4}, {1, 4}, {2, 4}, {0, 8}, {1, 8}, {2, 8}, {0, 16},
};

int32_t pos_offset[16];

namespace {

const char kCaption[] = "Loading Error(MAG)";
const char kSignature[] = "MAKI02  ";
constexpr size_t kCommentStart = 26;
constexpr size_t kHeaderSize = 32;

// Shows one message; fmt may hold one %s for the file name and one %d.
void Report(const char* fmt, const char* name = "", int number = 0) {
    std::string text;
    for (const char* p = fmt; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            text += name;
            ++p;
        } else if (p[0] == '%' && p[1] == 'd') {
            text += std::to_string(number);
            ++p;
        } else {
            text += *p;
        }
    }
    MessageBoxA(nullptr, text.c_str(), kCaption, MB_OK);
}

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Offset of a stream counted from the header, or SIZE_MAX when it lies past
// the end of the data.
size_t StreamStart(size_t header, uint32_t offset, size_t size) {
    if (offset > size || header > size - offset) return SIZE_MAX;
    return header + offset;
}

}  // namespace

MagHeader* BufferToHeader(const unsigned char* buffer) {
    MagHeader* h = new MagHeader;
    h->header = buffer[0];
    h->machine = buffer[1];
    h->m_dependence = buffer[2];
    h->screen_mode = buffer[3];
    h->sx = Le16(buffer + 4);
    h->sy = Le16(buffer + 6);
    h->ex = Le16(buffer + 8);
    h->ey = Le16(buffer + 10);
    h->flaga = Le32(buffer + 12);
    h->flagb = Le32(buffer + 16);
    h->flagbsize = Le32(buffer + 20);
    h->pixel = Le32(buffer + 24);
    h->pixelsize = Le32(buffer + 28);
    return h;
}

int MagDecode(const unsigned char* data, size_t size, const char* name, BITMAPINFO*& dibinfo, void*& dibbits) {
    if (!name) name = "";
    if (!data || size < 8 || std::memcmp(data, kSignature, 8) != 0) {
        Report("File '%s' is not MAG.", name);
        return -1;
    }

    // The comment runs from the identification area to the first 0x1A.
    size_t pos = kCommentStart;
    while (pos < size && data[pos] != 0x1A && data[pos] != 0x00) ++pos;
    if (pos < size && data[pos] == 0x00) {
        Report("Broken mtmp.");
        return -1;
    }
    if (pos >= size) {
        Report("File '%s' is broken: no end of comment.", name);
        return -1;
    }
    const size_t h = pos + 1;
    if (size - h < kHeaderSize) {
        Report("File '%s' is broken: header past the end.", name);
        return -1;
    }

    MagHeader* header = BufferToHeader(data + h);
    const bool colors256 = (header->screen_mode & 0x80) != 0;
    const int ncolors = colors256 ? 256 : 16;
    const int sx = header->sx, sy = header->sy, ex = header->ex, ey = header->ey;
    const uint32_t flaga = header->flaga, flagb = header->flagb, pixel = header->pixel;
    delete header;

    if (size - h - kHeaderSize < static_cast<size_t>(3 * ncolors)) {
        Report("File '%s' is broken: colour table past the end.", name);
        return -1;
    }
    if (ex < sx || ey < sy) {
        Report("File '%s' has a bad picture size.", name);
        return -1;
    }
    const int width = ex - sx + 1;
    const int sizey = ey - sy + 1;
    // Rows carry no padding, so only widths that give whole 4-byte rows work.
    const int align = colors256 ? 4 : 8;
    if (width % align != 0) {
        Report(colors256 ? "File '%s' is %d pixels wide; only multiples of 4 are supported."
                         : "File '%s' is %d pixels wide; only multiples of 8 are supported.",
               name, width);
        return -1;
    }
    const int sizex = colors256 ? width / 2 : width / 4;
    const int fcols = sizex / 2;
    if (fcols < 1 || fcols > kMagMaxFlagBytes) {
        Report("File '%s' is too wide: more than 800 flag bytes per line.", name);
        return -1;
    }
    const uint64_t units = static_cast<uint64_t>(sizex) * static_cast<uint64_t>(sizey);
    if (units * 2 > UINT32_MAX) {
        Report("File '%s' has a bad picture size.", name);
        return -1;
    }

    for (int i = 0; i < 16; ++i) pos_offset[i] = position[i][0] + position[i][1] * sizex;

    // Flag A holds one bit per flag byte of the picture; check it all at once
    // so that a short file never costs a picture-sized block.
    const size_t flagaStart = StreamStart(h, flaga, size);
    const uint64_t flagaBytes = (static_cast<uint64_t>(fcols) * static_cast<uint64_t>(sizey) + 7) / 8;
    if (flagaStart == SIZE_MAX || size - flagaStart < flagaBytes) {
        Report("File '%s' is broken: flag A past the end.", name);
        return -1;
    }
    const size_t flagbStart = StreamStart(h, flagb, size);
    const size_t pixelStart = StreamStart(h, pixel, size);
    // A start at the very end is fine as long as nothing is read there.
    const unsigned char* fa = data + flagaStart;
    const unsigned char* fb = flagbStart == SIZE_MAX ? data + size : data + flagbStart;
    const unsigned char* px = pixelStart == SIZE_MAX ? data + size : data + pixelStart;
    const unsigned char* const end = data + size;

    uint16_t* bits = static_cast<uint16_t*>(std::malloc(static_cast<size_t>(units) * 2));
    if (!bits) {
        Report("Cannot alloc memory for bitmaps.");
        return -1;
    }

    unsigned char flagbuf[kMagMaxFlagBytes] = {};
    unsigned mask = 0x80;
    size_t out = 0;
    const char* broken = nullptr;
    // The farthest copy back: from the start of a row this far in on, no
    // copy reaches before the picture.
    size_t farthest = 0;
    for (int i = 1; i < 16; ++i) farthest = std::max(farthest, static_cast<size_t>(pos_offset[i]));
    for (int y = 0; y < sizey && !broken; ++y) {
        // A row that can neither run out of flag B or pixel data nor copy
        // from before the picture is checked once, not at every unit.
        if (out >= farthest && end - fb >= fcols && end - px >= 2 * static_cast<ptrdiff_t>(sizex)) {
            uint16_t* o = bits + out;
            for (int x = 0; x < fcols; ++x, o += 2) {
                if (*fa & mask) flagbuf[x] ^= *fb++;
                mask >>= 1;
                if (mask == 0) {
                    mask = 0x80;
                    ++fa;
                }
                const unsigned high = flagbuf[x] >> 4, low = flagbuf[x] & 0x0Fu;
                if (high == 0) {
                    std::memcpy(o, px, 2);
                    px += 2;
                } else {
                    o[0] = o[-pos_offset[high]];
                }
                if (low == 0) {
                    std::memcpy(o + 1, px, 2);
                    px += 2;
                } else {
                    o[1] = o[1 - pos_offset[low]];
                }
            }
            out += 2 * static_cast<size_t>(fcols);
            continue;
        }
        for (int x = 0; x < fcols; ++x) {
            if (*fa & mask) {
                if (fb >= end) {
                    broken = "File '%s' is broken: flag B past the end.";
                    break;
                }
                flagbuf[x] ^= *fb++;
            }
            mask >>= 1;
            if (mask == 0) {
                mask = 0x80;
                ++fa;
            }
            const unsigned nibbles[2] = {static_cast<unsigned>(flagbuf[x] >> 4), flagbuf[x] & 0x0Fu};
            for (unsigned v : nibbles) {
                if (v == 0) {
                    if (end - px < 2) {
                        broken = "File '%s' is broken: pixel data past the end.";
                        break;
                    }
                    std::memcpy(&bits[out], px, 2);
                    px += 2;
                } else {
                    const size_t d = static_cast<size_t>(pos_offset[v]);
                    if (d > out) {
                        broken = "File '%s' is broken: copy before the picture start.";
                        break;
                    }
                    bits[out] = bits[out - d];
                }
                ++out;
            }
            if (broken) break;
        }
    }
    if (broken) {
        std::free(bits);
        Report(broken, name);
        return -1;
    }

    const size_t infoSize = sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * static_cast<size_t>(ncolors);
    BITMAPINFO* info = static_cast<BITMAPINFO*>(std::malloc(infoSize));
    if (!info) {
        std::free(bits);
        Report("Cannot alloc memory for bitmap info.");
        return -1;
    }
    BITMAPINFOHEADER& bh = info->bmiHeader;
    bh.biSize = 40;
    bh.biWidth = width;
    bh.biHeight = sizey;
    bh.biPlanes = 1;
    bh.biBitCount = colors256 ? 8 : 4;
    bh.biCompression = 0;
    bh.biSizeImage = 0;
    bh.biXPelsPerMeter = 3000;
    bh.biYPelsPerMeter = 3000;
    bh.biClrUsed = 0;
    bh.biClrImportant = 0;
    const unsigned char* pal = data + h + kHeaderSize;
    for (int i = 0; i < ncolors; ++i) {
        RGBQUAD& q = info->bmiColors[i];
        q.rgbGreen = pal[3 * i];
        q.rgbRed = pal[3 * i + 1];
        q.rgbBlue = pal[3 * i + 2];
        q.rgbReserved = 0;
    }

    // Decoded top line first; the bitmap wants the bottom line first.
    std::vector<uint16_t> row(static_cast<size_t>(sizex));
    const size_t rowBytes = static_cast<size_t>(sizex) * sizeof(uint16_t);
    for (int y = 0; y < sizey / 2; ++y) {
        uint16_t* a = bits + static_cast<size_t>(y) * sizex;
        uint16_t* b = bits + static_cast<size_t>(sizey - 1 - y) * sizex;
        std::memcpy(row.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, row.data(), rowBytes);
    }

    dibinfo = info;
    dibbits = bits;
    return 0;
}

int MagLoad(const char* filename, BITMAPINFO*& dibinfo, void*& dibbits) {
    std::string realname = filename ? filename : "";
    if (realname.find(".mag") == std::string::npos) realname += ".mag";
    const char* name = realname.c_str();

#ifdef _WIN32
    // No FIFOs to wait on; a folder or a device is refused below.
    FILE* fp = std::fopen(name, "rb");
    const int fd = fp ? _fileno(fp) : -1;
#else
    // Without O_NONBLOCK opening a FIFO would wait for a writer forever.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    FILE* fp = fd >= 0 ? fdopen(fd, "rb") : nullptr;
#endif
    if (!fp) {
        if (fd >= 0) close(fd);
        Report("File cannot open '%s'.", name);
        return -1;
    }
    // A directory, a FIFO or a device opens too, but has no length to read.
    struct stat st;
    long length = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::fseek(fp, 0, SEEK_END) == 0) length = std::ftell(fp);
    if (length < 0 || std::fseek(fp, 0, SEEK_SET) != 0) {
        std::fclose(fp);
        Report("File '%s' cannot be read.", name);
        return -1;
    }
    const size_t size = static_cast<size_t>(length);
    unsigned char* databuff = static_cast<unsigned char*>(std::malloc(size + 1));
    if (!databuff) {
        std::fclose(fp);
        Report("Cannot alloc memory for file '%s'.", name);
        return -1;
    }
    size_t got = 0;
    while (got < size) {
        const size_t n = std::fread(databuff + got, 1, size - got, fp);
        if (n == 0) break;  // shrunk or failed: never spin
        got += n;
    }
    std::fclose(fp);
    if (got < size) {
        std::free(databuff);
        Report("File '%s' cannot be read.", name);
        return -1;
    }

    const int result = MagDecode(databuff, size, name, dibinfo, dibbits);
    std::free(databuff);
    return result;
}
