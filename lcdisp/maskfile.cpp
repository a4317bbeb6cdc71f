// SPDX-License-Identifier: MIT
// The mask file (the cached chain) and the hot-spot list (the seed lines).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lcdisp/lcdispw.h"

namespace {

constexpr size_t kRecordHead = 28;

int32_t GetLE32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void PutLE32(unsigned char* p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
    p[2] = static_cast<unsigned char>(u >> 16);
    p[3] = static_cast<unsigned char>(u >> 24);
}

bool Writable(const MaskInfo* m) { return m->mask && m->sizex > 0 && m->sizey > 0; }

// A region whose seed found no lit pixel, as the extraction measures it:
// the box search never moved from its start (first word and row past the
// picture, last ones 0), so width and height are 1 - dibwidth and
// 1 - dibheight. Its writer sets down the product of the two, a positive
// number, as the count of row-data words, none of them meaningful.
bool IsEmptyRegion(const MaskInfo* m) {
    return dibwidth >= 1 && dibheight >= 1 && m->x == dibwidth && m->y == dibheight && m->sizex == 1 - dibwidth &&
           m->sizey == 1 - dibheight;
}

// Reads past n bytes; false when the file ends first.
bool Skip(FILE* fp, uint64_t n, std::vector<unsigned char>& buf) {
    buf.resize(4096);
    while (n > 0) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(n, buf.size()));
        if (fread(buf.data(), 1, part, fp) != part) return false;
        n -= part;
    }
    return true;
}

// Reads one record into m. False when the record is cut short, its box is
// empty or not inside the picture, or its row data holds bits that are not
// pixel bits (switching it would change other bits of the colour indices).
// The record of an empty region is read past and marks m as empty: it
// would switch nothing and match no point, and a fresh extraction makes no
// mask of it either.
bool ReadRecord(FILE* fp, MaskInfo* m, bool& last, bool& empty, std::vector<unsigned char>& buf) {
    unsigned char head[kRecordHead];
    if (fread(head, 1, kRecordHead, fp) != kRecordHead) return false;
    m->number = GetLE32(head + 0);
    m->x = GetLE32(head + 4);
    m->y = GetLE32(head + 8);
    m->sizex = GetLE32(head + 12);
    m->sizey = GetLE32(head + 16);
    last = GetLE32(head + 24) == 0;
    empty = IsEmptyRegion(m);
    if (empty) {
        // At most the picture's word count: (dibwidth - 1) x (dibheight - 1).
        const uint64_t words = static_cast<uint64_t>(-static_cast<int64_t>(m->sizex)) *
                               static_cast<uint64_t>(-static_cast<int64_t>(m->sizey));
        return Skip(fp, 2 * words, buf);
    }
    if (m->sizex < 1 || m->sizey < 1 || m->x < 0 || m->y < 0) return false;
    if (static_cast<int64_t>(m->x) + m->sizex > dibwidth || static_cast<int64_t>(m->y) + m->sizey > dibheight)
        return false;
    // Inside the picture, so the product is at most the picture's word count.
    const size_t words = static_cast<size_t>(m->sizex) * static_cast<size_t>(m->sizey);
    m->mask = new (std::nothrow) uint16_t[words];
    if (!m->mask) return false;
    buf.resize(2 * words);
    if (fread(buf.data(), 1, buf.size(), fp) != buf.size()) return false;
    for (size_t i = 0; i < words; i++) {
        const uint16_t w = static_cast<uint16_t>(buf[2 * i] | buf[2 * i + 1] << 8);
        if (w & ~0x8888u) return false;
        m->mask[i] = w;
    }
    return true;
}

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A decimal integer as "%d" reads it: blanks, an optional sign, at least one
// digit. False when there is none or it does not fit in 32 bits.
bool ParseInt(const char*& p, int32_t& out) {
    while (IsBlank(*p)) p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    int64_t v = 0;
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p++ - '0');
        if (v > limit) return false;
    }
    out = static_cast<int32_t>(negative ? -v : v);
    return true;
}

}  // namespace

#ifdef _WIN32
FILE* OpenRegularFile(const char* filename, bool forWriting, const char* mode) {
    // No FIFOs to wait on; a folder or a device is refused before it is
    // opened (and, for writing, emptied).
    struct stat st {};
    if (stat(filename, &st) == 0 && !S_ISREG(st.st_mode)) return nullptr;
    FILE* fp = std::fopen(filename, forWriting ? "wb" : mode);
    if (fp && (fstat(_fileno(fp), &st) != 0 || !S_ISREG(st.st_mode))) {
        std::fclose(fp);
        return nullptr;
    }
    return fp;
}
#else
FILE* OpenRegularFile(const char* filename, bool forWriting, const char* mode) {
    const int flags = forWriting ? O_WRONLY | O_CREAT : O_RDONLY;
    // Without O_NONBLOCK opening a FIFO waits for its other end forever.
    int fd = open(filename, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (forWriting && ftruncate(fd, 0) != 0) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* fp = fdopen(fd, forWriting ? "wb" : mode);
    if (!fp) close(fd);
    return fp;
}
#endif

MaskInfo* LoadMask(const char* filename) {
    FILE* fp = OpenRegularFile(filename, false);
    if (!fp) return nullptr;
    MaskInfo* head = ReadMaskFile(fp);
    fclose(fp);
    return head;
}

MaskInfo* ReadMaskFile(FILE* fp) {
    MaskInfo* head = nullptr;
    std::vector<unsigned char> buf;
    for (;;) {
        MaskInfo* m = new (std::nothrow) MaskInfo;
        bool last = false, empty = false;
        if (!m || !ReadRecord(fp, m, last, empty, buf)) {
            delete m;
            delete head;
            return nullptr;
        }
        if (empty) {
            delete m;
        } else {
            m->next = head;
            head = m;
        }
        if (last) return head;
    }
}

namespace {

// The last mask of the chain that has row data, or null.
const MaskInfo* LastWritable(const MaskInfo* chain) {
    const MaskInfo* last = nullptr;
    for (const MaskInfo* m = chain; m; m = m->next)
        if (Writable(m)) last = m;
    return last;
}

}  // namespace

bool WriteMaskFile(const MaskInfo* chain, FILE* fp) {
    // The last record written ends the file with next = 0, even when masks
    // without row data follow it in the chain.
    const MaskInfo* lastWritten = LastWritable(chain);
    bool ok = true;
    std::vector<unsigned char> buf;
    for (const MaskInfo* m = chain; m && lastWritten; m = m->next) {
        if (!Writable(m)) continue;
        const size_t words = static_cast<size_t>(m->sizex) * static_cast<size_t>(m->sizey);
        buf.assign(kRecordHead + 2 * words, 0);
        PutLE32(&buf[0], m->number);
        PutLE32(&buf[4], m->x);
        PutLE32(&buf[8], m->y);
        PutLE32(&buf[12], m->sizex);
        PutLE32(&buf[16], m->sizey);
        // The mask field stays 0 and next is 1 or 0: stored addresses could
        // have zero low bits and end the file early for the reader.
        PutLE32(&buf[24], m == lastWritten ? 0 : 1);
        for (size_t i = 0; i < words; i++) {
            buf[kRecordHead + 2 * i] = static_cast<unsigned char>(m->mask[i]);
            buf[kRecordHead + 2 * i + 1] = static_cast<unsigned char>(m->mask[i] >> 8);
        }
        if (fwrite(buf.data(), 1, buf.size(), fp) != buf.size()) ok = false;
        if (m == lastWritten) break;
    }
    return ok;
}

int SaveMask(MaskInfo* chain, const char* filename) {
    if (!LastWritable(chain)) return 0;
    FILE* fp = OpenRegularFile(filename, true);
    if (!fp) {
        const std::string text = std::string("Cannot open file '") + filename + "' for save Mask";
        MessageBoxA(nullptr, text.c_str(), "Error at LCDISP", MB_OK);
        return -1;
    }
    bool ok = WriteMaskFile(chain, fp);
    if (fclose(fp) != 0) ok = false;
    if (!ok) {
        const std::string text = std::string("Cannot write file '") + filename + "' for save Mask";
        MessageBoxA(nullptr, text.c_str(), "Error at LCDISP", MB_OK);
        return -1;
    }
    return 0;
}

int ParseSeedLine(const char* text, SeedLine& out) {
    SeedLine s;
    const char* p = text;
    if (!ParseInt(p, s.number) || !ParseInt(p, s.x) || !ParseInt(p, s.y)) return 0;
    out = s;
    return 1;
}

int ReadSeedLine(FILE* fp, SeedLine& out) {
    char line[kSeedLinePiece + 1];
    if (!fgets(line, sizeof line, fp)) return -1;
    return ParseSeedLine(line, out);
}
