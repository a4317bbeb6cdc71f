// SPDX-License-Identifier: MIT
// Window surfaces: the buffer that holds a window's pixels, its resizing
// with the client area, and the presents that hand changed pixels to the
// backend (held back while an erase runs).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/core/backend.h"
#include "platform/win32.h"

namespace layer::core {

struct Window;

// A window's pixels: from the installed SurfaceMemory when shared and it
// gives room, from the core's own memory otherwise.
class SurfaceBuffer {
public:
    SurfaceBuffer() = default;
    // Pixels left as they come: the caller fills them.
    SurfaceBuffer(size_t n, bool shared) : size_(n) {
        if (n == 0) return;
        if (SurfaceMemory* m = shared ? CurrentSurfaceMemory() : nullptr) {
            // Room to grow a little in place: a window's size usually
            // settles just after it is made (a frame adjusted, a size mode
            // applied), and a new block costs its pages and a round trip to
            // the display. Pages never written take no memory.
            const size_t room = RoomFor(n);
            if (uint32_t* p = m->allocate(room)) {
                data_ = p;
                from_ = m;
                capacity_ = room;
            }
        }
        if (!data_) {
            own_.reset(new uint32_t[n]);
            data_ = own_.get();
            capacity_ = n;
        }
    }
    ~SurfaceBuffer() {
        if (from_) from_->release(data_, capacity_);
    }
    SurfaceBuffer(const SurfaceBuffer&) = delete;
    SurfaceBuffer& operator=(const SurfaceBuffer&) = delete;
    void swap(SurfaceBuffer& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
        std::swap(from_, o.from_);
        own_.swap(o.own_);
    }
    // n pixels in the same block, when it has the room and would not be
    // mostly idle (a block far larger than the window keeps its pages).
    bool resizeInPlace(size_t n) {
        if (!from_ || n == 0 || n > capacity_ || RoomFor(n) * 2 <= capacity_) return false;
        size_ = n;
        return true;
    }
    uint32_t* data() { return data_; }
    const uint32_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    // Whole 256 kB steps.
    static size_t RoomFor(size_t n) {
        constexpr size_t kStep = 64 * 1024;
        return (n + kStep - 1) / kStep * kStep;
    }

    uint32_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    SurfaceMemory* from_ = nullptr;
    std::unique_ptr<uint32_t[]> own_;
};

// Sizes the surface to the window's client area: what fits of the old
// pixels stays, the class background fills the rest.
void ResizeSurface(Window& w);
// Every write into a window's surface calls this (a new surfaceVersion).
void SurfaceChanged(Window& w);
// Hands changed surface pixels (client coordinates, clipped) to the backend.
void Present(Window& w, const RECT& rect);
// The same for changed parts of rect (disjoint, inside it, top to bottom).
void PresentParts(Window& w, const RECT& rect, const RECT* parts, size_t count);
// Presents what erases held back, in every window.
void PresentAllHeld();

}  // namespace layer::core
