// SPDX-License-Identifier: MIT
// The direct path to the X server: Qt's connection, shared-memory segments
// and the surfaces kept in them. LayerWindow's direct put, which sends the
// surface's pixels to its native window, is defined in x11_present.cpp.
#pragma once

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

}  // namespace layer::qt
