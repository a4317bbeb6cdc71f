// SPDX-License-Identifier: MIT
// Test pictures for the mask engine: in-memory 16-colour pictures in the
// decoder's layout, drawn from text, plus a fake message box service and a
// plain per-pixel flood fill to compare the engine with.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lcdisp/lcdispw.h"
#include "lcdisp/tests/mask_pixels.h"
#include "lcdisp/tests/reference_fill.h"
#include "platform/services.h"
#include "testing/fakes.h"

namespace lcdtest {

// Colour index of a text cell: '.' is 0, hex digits are themselves.
inline int CellIndex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// A picture owned by the test and installed as the engine's picture.
class Picture {
public:
    Picture(int width, int height) : width_(width), height_(height) {
        info_ = static_cast<BITMAPINFO*>(calloc(1, sizeof(BITMAPINFOHEADER) + 16 * sizeof(RGBQUAD)));
        info_->bmiHeader.biSize = 40;
        info_->bmiHeader.biWidth = width;
        info_->bmiHeader.biHeight = height;
        info_->bmiHeader.biPlanes = 1;
        info_->bmiHeader.biBitCount = 4;
        bits_ = static_cast<unsigned char*>(calloc(static_cast<size_t>(width / 2) * height + 1, 1));
        Install();
    }
    // Rows top-down, every row the same length (a multiple of 4).
    explicit Picture(const std::vector<std::string>& art)
        : Picture(static_cast<int>(art.at(0).size()), static_cast<int>(art.size())) {
        for (int y = 0; y < height_; y++)
            for (int x = 0; x < width_; x++) Set(x, y, CellIndex(art[y].at(x)));
    }
    ~Picture() {
        if (::dibbits == bits_) {
            ::dibbits = nullptr;
            ::dibinfo = nullptr;
            ::dibwidth = ::dibheight = 0;
        }
        free(bits_);
        free(info_);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    void Install() {
        ::dibinfo = info_;
        ::dibbits = bits_;
        ::dibwidth = width_ / 4;
        ::dibheight = height_;
    }
    int width() const { return width_; }
    int height() const { return height_; }
    unsigned char* bits() { return bits_; }
    const unsigned char* bits() const { return bits_; }
    size_t bytes() const { return static_cast<size_t>(width_ / 2) * height_; }

    // x, y with the origin top-left, as seed lines and hit tests give them.
    int Get(int x, int y) const {
        const unsigned char b = bits_[Offset(x, y)];
        return (x % 2 == 0) ? b >> 4 : b & 0x0F;
    }
    void Set(int x, int y, int index) {
        unsigned char& b = bits_[Offset(x, y)];
        b = (x % 2 == 0) ? static_cast<unsigned char>((b & 0x0F) | index << 4)
                         : static_cast<unsigned char>((b & 0xF0) | index);
    }
    std::vector<std::string> Art() const {
        std::vector<std::string> rows(height_, std::string(width_, '.'));
        for (int y = 0; y < height_; y++)
            for (int x = 0; x < width_; x++)
                if (int i = Get(x, y)) rows[y][x] = "0123456789ABCDEF"[i];
        return rows;
    }
    std::vector<unsigned char> Snapshot() const { return std::vector<unsigned char>(bits_, bits_ + bytes()); }

private:
    size_t Offset(int x, int y) const {
        return static_cast<size_t>(height_ - 1 - y) * (width_ / 2) + static_cast<size_t>(x / 2);
    }
    int width_, height_;
    BITMAPINFO* info_ = nullptr;
    unsigned char* bits_ = nullptr;
};

using PointSet = std::set<std::pair<int, int>>;  // (x, y), origin top-left

// The pixels of a mask, read through its box and row data directly.
inline PointSet MaskPoints(const MaskInfo* m) {
    PointSet pts;
    for (const MaskPixel p : MaskPixels(*m)) pts.insert({p.x, dibheight - 1 - p.row});
    return pts;
}

// The region of (sx, sy) found by the plain per-pixel fill.
inline PointSet ReferenceFill(const Picture& pic, int sx, int sy) {
    std::vector<unsigned char> in;
    std::vector<int> todo;
    PerPixelFill(pic.bits(), pic.width(), pic.height(), sx, sy, in, todo);
    PointSet pts;
    for (int y = 0; y < pic.height(); y++)
        for (int x = 0; x < pic.width(); x++)
            if (in[static_cast<size_t>(y) * pic.width() + x]) pts.insert({x, y});
    return pts;
}

// The source plane of the engine's current picture.
inline std::vector<uint16_t> SourcePlane() {
    const size_t n = static_cast<size_t>(dibwidth) * dibheight;
    std::vector<uint16_t> src(n + 1, 0);
    const uint16_t* pic = static_cast<const uint16_t*>(dibbits);
    for (size_t i = 0; i < n; i++) src[i] = pic[i] & 0x8888;
    return src;
}

// Extracts the mask of one seed with the engine's own steps: clear plane,
// place the seed, LineExtension, PlaneExtension, BufferToMask.
inline std::unique_ptr<MaskInfo> ExtractAt(int x, int y) {
    std::vector<uint16_t> src = SourcePlane();
    std::vector<uint16_t> ope(src.size(), 0);
    const int32_t row = dibheight - 1 - y;
    const size_t word = static_cast<size_t>(row) * dibwidth + x / 4;
    if (src[word] & _BitMask[x % 4]) {
        ope[word] |= _BitMask[x % 4];
        LineExtension(CalcLine(ope.data(), row), CalcLine(src.data(), row));
        PlaneExtension(ope.data(), src.data(), row);
    }
    return std::unique_ptr<MaskInfo>(BufferToMask(ope.data()));
}

// Installs a fresh recording message box for the lifetime of the guard.
class BoxGuard {
public:
    BoxGuard() : boxes(std::make_shared<layer::testing::RecordingMessageBox>()) { layer::SetMessageBoxService(boxes); }
    ~BoxGuard() { layer::SetMessageBoxService(nullptr); }
    std::vector<layer::testing::RecordingMessageBox::Call>& shown() { return boxes->calls; }
    std::shared_ptr<layer::testing::RecordingMessageBox> boxes;
};

}  // namespace lcdtest
