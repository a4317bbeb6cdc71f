// SPDX-License-Identifier: MIT
// The direct path to the X server: Qt's connection, shared-memory segments
// and the surfaces kept in them, and how a surface is enlarged onto the
// device pixels of a scaled display. LayerWindow's direct put, which sends
// the surface's pixels to its native window, is defined in x11_present.cpp.
#pragma once

#include <QRect>

#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/backend.h"

namespace layer::qt {

// Qt's connection to the X server, or null on other platforms.
xcb_connection_t* X11Connection();

// A new shared-memory segment of the given size, attached here and by the
// server; false when none can be had (out of shared memory now, or a
// server that cannot see ours, which is then not asked again).
bool AttachSegment(xcb_connection_t* c, size_t bytes, uint8_t*& addr, xcb_shm_seg_t& seg);

// Surfaces in shared memory, for windows that put their pixels on the
// screen themselves: the server reads a put's pixels where the core drew
// them, and nothing is copied on the way. No fence keeps the core from
// drawing while the server may still be reading an earlier put: a reply to
// each put would wake the thread that reads the connection every tick, and
// waiting for one is what keeps Qt's backing store off shared memory
// (qt_backend.cpp). The server then takes some of that drawing's pixels a
// little early, and the drawing's own put, sent as it ends, follows at
// once. Lives as long as the process, since surfaces give their memory
// back to it.
class ShmSurfaces final : public SurfaceMemory {
public:
    uint32_t* allocate(size_t n) override;
    void release(uint32_t* pixels, size_t) override {
        for (size_t k = 0; k < segments_.size(); ++k) {
            if (segments_[k].addr != reinterpret_cast<uint8_t*>(pixels)) continue;
            // The server reads what was put before the detach first.
            if (connection_) {
                xcb_shm_detach(connection_, segments_[k].seg);
                xcb_flush(connection_);
            }
            shmdt(segments_[k].addr);
            segments_.erase(segments_.begin() + std::ptrdiff_t(k));
            return;
        }
    }
    // The segment that holds the n pixels from px, and px's place in it.
    bool find(const uint32_t* px, size_t n, xcb_shm_seg_t& seg, uint32_t& offset) const {
        const auto* p = reinterpret_cast<const uint8_t*>(px);
        for (const Segment& s : segments_)
            if (p >= s.addr && p + n * 4 <= s.addr + s.bytes) {
                seg = s.seg;
                offset = uint32_t(p - s.addr);
                return true;
            }
        return false;
    }
    // The connection the segments are attached to, or null once it goes.
    void setConnection(xcb_connection_t* c) { connection_ = c; }

private:
    struct Segment {
        uint8_t* addr;
        size_t bytes;
        xcb_shm_seg_t seg;
    };
    std::vector<Segment> segments_;
    xcb_connection_t* connection_ = nullptr;
};

ShmSurfaces& SharedSurfaces();

// How a window's surface is enlarged onto its device pixels on a display of
// device-pixel ratio d / s (d >= s, in lowest terms), for the direct put.
// Device pixel p of an axis shows the surface pixel under its centre, as
// an enlarging stretch does (the core's rule, StretchSource), except that
// a centre on the line between two surface pixels shows the one before it
// (left, above), where the stretch shows the one after: Qt's painting of a
// scaled surface does so (at 1.5 device pixels 0, 1, 2 show surface pixels
// 0, 0, 1), and the screen is to look as it did when Qt painted it. That is
// the stretch's rule read back from the end of each run of d device
// pixels, which shows s surface pixels. Surface pixels [a, b) are then on
// device pixels [first(a), first(b)), first(a) being a * d / s rounded,
// halves up, as Qt rounds a window's size; a device pixel that only partly
// covers a box shows a pixel outside it.
class ScaledPixels {
public:
    // False for a ratio below 1 or one that is no fraction d / s with s up
    // to kMaxTerm.
    bool setRatio(double ratio);
    double ratio() const { return ratio_; }
    // The surface pixel that device pixel p shows, and the first device
    // pixel that shows surface pixel a or one after it.
    int64_t source(int64_t p) const;
    int64_t first(int64_t a) const;
    // The device rectangle whose pixels show surface pixels of r, and
    // those only.
    QRect deviceRect(const QRect& r) const;
    // Ready for a w x h surface: first(w) x first(h) device pixels.
    void fit(int w, int h);
    int width() const { return dw_; }
    int height() const { return dh_; }
    // The surface's pixels (w a row) enlarged onto device rectangle dev
    // (inside the device pixels), into out: dev's top-left pixel, stride
    // pixels a row.
    void draw(const uint32_t* px, int w, const QRect& dev, uint32_t* out, size_t stride) const;

    static constexpr int64_t kMaxTerm = 1000;

private:
    double ratio_ = 0.0;  // none yet
    bool usable_ = false;
    int64_t d_ = 1, s_ = 1;
    std::vector<int64_t> firstIn_;  // first(a) for a in [0, s]
    int w_ = -1, h_ = -1, dw_ = 0, dh_ = 0;
    std::vector<int32_t> cols_, rows_;  // source() of every device column and row
    std::vector<int32_t> starts_;  // first() of every surface column, and of w
};

}  // namespace layer::qt
