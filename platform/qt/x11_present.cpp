#include "platform/qt/x11_present.h"

#include <QGuiApplication>
#include <QWindow>

#include <sys/ipc.h>
#include <sys/uio.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/qt/qt_backend.h"

namespace layer::qt {

xcb_connection_t* X11Connection() {
    static xcb_connection_t* const c = [] {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return static_cast<xcb_connection_t*>(nullptr);
        auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        return x11 ? x11->connection() : nullptr;
    }();
    return c;
}

namespace {

// Whether a window's pixels are the surface's 0x00RRGGBB words as they are:
// depth 24 (the top byte is padding: no alpha), 32 bits a pixel in the
// client's byte order and a TrueColor visual with red, green and blue in
// bits 16-23, 8-15 and 0-7.
bool TakesSurfacePixels(xcb_connection_t* c, xcb_window_t window) {
    // Both asked for at once: one round trip before the first frame.
    const xcb_get_window_attributes_cookie_t attrsCookie = xcb_get_window_attributes(c, window);
    const xcb_get_geometry_cookie_t geoCookie = xcb_get_geometry(c, window);
    xcb_get_window_attributes_reply_t* attrs = xcb_get_window_attributes_reply(c, attrsCookie, nullptr);
    xcb_get_geometry_reply_t* geo = xcb_get_geometry_reply(c, geoCookie, nullptr);
    bool ok = false;
    if (attrs && geo) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const uint16_t one = 1;
        uint8_t little = 0;
        std::memcpy(&little, &one, 1);
        bool format = false;
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
            if (f.data->depth == geo->depth) format = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
        format = format && setup->image_byte_order == (little ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST);
        for (auto sc = xcb_setup_roots_iterator(setup); sc.rem && format && !ok; xcb_screen_next(&sc))
            for (auto d = xcb_screen_allowed_depths_iterator(sc.data); d.rem && !ok; xcb_depth_next(&d)) {
                if (d.data->depth != geo->depth) continue;
                for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                    if (v.data->visual_id == attrs->visual) {
                        ok = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                             v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff && geo->depth == 24;
                        break;
                    }
            }
    }
    free(attrs);
    free(geo);
    return ok;
}

// Whether the server can read our shared memory (MIT-SHM, and a segment
// it can attach: not over a network): -1 no, 1 yes, 0 not known yet.
int g_shmUsable = 0;

// Boxes go through shared memory: the socket would copy them twice, into
// the kernel and out of it, and a large one, being larger than its buffer,
// would make the write wait for the server. A window of up to kSmallWindow
// pixels (the panel unscaled or smaller) keeps a segment of kSmallShmBytes,
// a larger one of kShmBytes, for boxes of up to half of it; boxes of at
// least kShmMinBytes go there once the window presents parts of its boxes
// (a whole window drawn again goes through the socket).
constexpr size_t kShmMinBytes = 64u << 10;
constexpr size_t kShmBytes = 1u << 20;
constexpr size_t kSmallShmBytes = 256u << 10;
constexpr size_t kSmallWindow = 640 * 400;

}  // namespace

bool AttachSegment(xcb_connection_t* c, size_t bytes, uint8_t*& addr, xcb_shm_seg_t& seg) {
    if (g_shmUsable < 0) return false;
    if (g_shmUsable == 0) {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
        if (!ext || !ext->present) {
            g_shmUsable = -1;
            return false;
        }
    }
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    seg = xcb_generate_id(c);
    xcb_generic_error_t* err = xcb_request_check(c, xcb_shm_attach_checked(c, seg, uint32_t(id), 1));
    // Attached or not, the segment goes when the last of us detaches.
    shmctl(id, IPC_RMID, nullptr);
    if (err) {
        // A server on another machine, say: it cannot see the segment.
        free(err);
        shmdt(at);
        g_shmUsable = -1;
        return false;
    }
    g_shmUsable = 1;
    addr = static_cast<uint8_t*>(at);
    return true;
}

ShmSurfaces& SharedSurfaces() {
    static ShmSurfaces* const s = new ShmSurfaces;  // outlives every surface
    return *s;
}

// ---------------------------------------------------------------- LayerWindow: the direct put

// Waits for the oldest fence still out, or only takes it when its reply
// is already in; false when there is none (or, not waiting, it is not in).
bool LayerWindow::takeFence(xcb_connection_t* c, bool wait) {
    if (shm_.fences.empty()) return false;
    const auto [sequence, upTo] = shm_.fences.front();
    void* reply = nullptr;
    xcb_generic_error_t* err = nullptr;
    if (wait) {
        reply = xcb_wait_for_reply(c, sequence, &err);
    } else if (!xcb_poll_for_reply(c, sequence, &reply, &err)) {
        return false;
    }
    free(reply);
    free(err);
    shm_.fences.pop_front();
    shm_.read = upTo;
    return true;
}

void LayerWindow::releaseShm() {
    if (!shm_.addr) return;
    if (xcb_connection_t* c = X11Connection()) {
        while (takeFence(c, true)) {
        }
        xcb_shm_detach(c, shm_.seg);
    }
    shmdt(shm_.addr);
    shm_ = {};
}

bool LayerWindow::attachShm(xcb_connection_t* c, size_t size) {
    uint8_t* addr;
    xcb_shm_seg_t seg;
    if (!AttachSegment(c, size, addr, seg)) return false;
    shm_ = {};
    shm_.seg = seg;
    shm_.addr = addr;
    shm_.size = size;
    return true;
}

bool LayerWindow::putShm(xcb_connection_t* c, uint32_t window, const uint32_t* px, int stride, const QRect* parts,
                         size_t count, size_t bytes, size_t segment) {
    if (shm_.addr && shm_.size != segment) releaseShm();
    if (bytes > segment / 2 || (!shm_.addr && !attachShm(c, segment))) return false;
    const uint64_t ring = shm_.size;
    // The segment is a ring: each part takes the next bytes of it; one
    // that does not fit before the end starts again at the front. Bytes
    // are written again only once the server has read what the last lap
    // left there: the reply to a request sent behind the puts says it has.
    shm_.at.resize(count);
    uint64_t end = shm_.written;
    for (size_t k = 0; k < count; ++k) {
        const uint64_t n = uint64_t(parts[k].width()) * uint64_t(parts[k].height()) * 4;
        if (end % ring + n > ring) end += ring - end % ring;
        shm_.at[k] = end;
        end += n;
    }
    while (takeFence(c, false)) {
    }
    while (shm_.read + ring < end) {
        if (shm_.fences.empty()) {
            shm_.fences.emplace_back(xcb_get_input_focus(c).sequence, shm_.written);
            shm_.fenced = shm_.written;
        }
        takeFence(c, true);
    }
    for (size_t k = 0; k < count; ++k) {
        const QRect& part = parts[k];
        const size_t rowBytes = size_t(part.width()) * 4;
        const uint32_t offset = uint32_t(shm_.at[k] % ring);
        for (int y = part.top(); y <= part.bottom(); ++y)
            std::memcpy(shm_.addr + offset + size_t(y - part.top()) * rowBytes,
                        px + size_t(y) * size_t(stride) + size_t(part.left()), rowBytes);
        xcb_shm_put_image(c, window, directGc_, uint16_t(part.width()), uint16_t(part.height()), 0, 0,
                          uint16_t(part.width()), uint16_t(part.height()), int16_t(part.left()), int16_t(part.top()),
                          24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shm_.seg, offset);
    }
    shm_.written = end;
    // Each reply wakes the thread that reads the connection, and the panel
    // laps the ring several times a second: a fence goes out only once the
    // room its last one leaves is down to a quarter of the ring, which the
    // next box finds before the reply (a tick later at most) gives more.
    if (shm_.fenced + ring - shm_.written < ring / 4) {
        shm_.fences.emplace_back(xcb_get_input_focus(c).sequence, shm_.written);
        shm_.fenced = shm_.written;
    }
    return true;
}

void LayerWindow::releaseDirect(bool windowGone) {
    dropMapBackground(windowGone);
    if (directGc_) {
        if (xcb_connection_t* c = X11Connection()) xcb_free_gc(c, directGc_);
    }
    directGc_ = 0;
    directWindow_ = 0;
    directUsable_ = false;
}

// Qt's painting of a changed box goes through the widget's paint event, the
// backing store and, without shared memory, a picture put into a
// server-side pixmap and copied to the window. On X11 at device-pixel ratio
// 1 the box goes to the window as it is instead, one request, sent at once.
// Qt's painting stays for everything else: other platforms, scaled
// displays, and boxes under child widgets.
bool LayerWindow::putDirectParts(const QRect& r, const RECT* parts, size_t count) {
    QWindow* wh = windowHandle();
    if (!wh || !wh->isExposed() || !directTarget() || childWidgetIn(r)) return false;
    int w = 0, h = 0;
    const uint32_t* px = SurfacePixels(hwnd_, &w, &h);
    if (!px || !QRect(0, 0, w, h).contains(r)) return false;
    if (!ownPaint_ && filtered_ != wh) {
        // Before the next expose Qt repaints what its backing store no
        // longer holds, since an expose only flushes that store.
        if (filtered_) filtered_->removeEventFilter(this);
        wh->installEventFilter(this);
        filtered_ = wh;
    }
    clipped_.clear();
    for (size_t k = 0; k < count; ++k)
        clip(QRect(QPoint(parts[k].left, parts[k].top), QPoint(parts[k].right - 1, parts[k].bottom - 1)), r);
    sendClipped(px, w, h, count > 1);
    if (!ownPaint_) stale_ |= r;
    return true;
}

// The native window the direct path draws into, set up for it once per
// native window (Qt makes a new one when the flags change); 0 when it
// cannot take the surface's pixels as they are.
uintptr_t LayerWindow::directTarget() {
    xcb_connection_t* c = X11Connection();
    QWindow* wh = windowHandle();
    if (!c || !hwnd_ || !wh || wh->devicePixelRatio() != 1.0) return 0;
    const uintptr_t native = uintptr_t(wh->winId());
    if (native != directWindow_) {
        releaseDirect(true);  // Qt made a new native window
        directWindow_ = native;
        directUsable_ = TakesSurfacePixels(c, xcb_window_t(native));
        if (directUsable_) {
            // White: what a window shows outside its surface.
            directGc_ = xcb_generate_id(c);
            const uint32_t values[] = {0xffffffu, 0};
            xcb_create_gc(c, directGc_, xcb_window_t(native), XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
        }
    }
    return directUsable_ ? native : 0;
}

bool LayerWindow::childWidgetIn(const QRect& r) const {
    for (QObject* o : children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (child && !child->isWindow() && child->isVisible() && child->geometry().intersects(r)) return true;
    }
    return false;
}

void LayerWindow::clip(const QRect& part, const QRect& within) {
    const QRect r = part & within;
    if (!r.isEmpty()) clipped_.push_back(r);
}

// Sends clipped_ (parts of the surface) to the direct target: through
// shared memory for a small box, for parts of a box, or once the segment
// exists; through the socket otherwise, when the server cannot share memory
// with us, or when the box is over half the segment.
void LayerWindow::sendClipped(const uint32_t* px, int w, int h, bool parted) {
    if (clipped_.empty()) return;
    xcb_connection_t* c = X11Connection();
    const uintptr_t native = directWindow_;
    if (putFromSurface(c, uint32_t(native), px, w, h)) {
        xcb_flush(c);
        return;
    }
    size_t bytes = 0;
    for (const QRect& part : clipped_) bytes += size_t(part.width()) * size_t(part.height()) * 4;
    const size_t segment = size_t(w) * size_t(h) <= kSmallWindow ? kSmallShmBytes : kShmBytes;
    if ((bytes < kShmMinBytes || shm_.addr || parted) &&
        putShm(c, xcb_window_t(native), px, w, clipped_.data(), clipped_.size(), bytes, segment)) {
        xcb_flush(c);
        return;
    }
    putThroughSocket(c, uint32_t(native), px, w);
    xcb_flush(c);
}

// The parts in clipped_ put into drawable straight from a w x h surface in
// shared memory; false when the surface is not there.
bool LayerWindow::putFromSurface(xcb_connection_t* c, uint32_t drawable, const uint32_t* px, int w, int h) {
    xcb_shm_seg_t seg;
    uint32_t offset;
    if (!SharedSurfaces().find(px, size_t(w) * size_t(h), seg, offset)) return false;
    for (const QRect& part : clipped_)
        xcb_shm_put_image(c, drawable, directGc_, uint16_t(w), uint16_t(h), int16_t(part.left()), int16_t(part.top()),
                          uint16_t(part.width()), uint16_t(part.height()), int16_t(part.left()), int16_t(part.top()),
                          24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg, offset);
    return true;
}

void LayerWindow::putThroughSocket(xcb_connection_t* c, uint32_t drawable, const uint32_t* px, int w) {
    // The rows go out where they are, one piece of the request each; a
    // band of rows per request keeps it within the server's request length
    // and the system's limit of pieces.
    const size_t maxBytes = size_t(xcb_get_maximum_request_length(c)) * 4u;
    for (const QRect& part : clipped_) {
        const size_t rowBytes = size_t(part.width()) * 4;
        const int band = int(std::clamp<size_t>((maxBytes - 64) / rowBytes, 1, 512));
        pieces_.resize(std::max(pieces_.size(), size_t(2 + 1 + band)));
        for (int y0 = part.top(); y0 <= part.bottom(); y0 += band) {
            const int n = std::min(band, part.bottom() + 1 - y0);
            xcb_put_image_request_t req{};
            req.format = XCB_IMAGE_FORMAT_Z_PIXMAP;
            req.drawable = drawable;
            req.gc = directGc_;
            req.width = uint16_t(part.width());
            req.height = uint16_t(n);
            req.dst_x = int16_t(part.left());
            req.dst_y = int16_t(y0);
            req.depth = 24;
            iovec* v = pieces_.data() + 2;  // xcb may use the two before
            v[0].iov_base = &req;
            v[0].iov_len = sizeof req;
            for (int y = 0; y < n; ++y) {
                v[1 + y].iov_base = const_cast<uint32_t*>(px + size_t(y0 + y) * size_t(w) + size_t(part.left()));
                v[1 + y].iov_len = rowBytes;
            }
            const xcb_protocol_request_t proto{size_t(1 + n), nullptr, XCB_PUT_IMAGE, 1};
            xcb_send_request(c, 0, v, &proto);
        }
    }
}

// A window shown for the first time is on the screen before it has seen
// an expose, and what the server shows there until its expose is answered
// is the window's background: none (whatever was there) as Qt makes it. A
// surface drawn before the show becomes that background, so that the map
// itself shows it, with or without a window manager; the expose is
// answered as ever, and the background is dropped then.
void LayerWindow::setMapBackground() {
    xcb_connection_t* c = X11Connection();
    int w = 0, h = 0;
    const uint32_t* px = hwnd_ ? SurfacePixels(hwnd_, &w, &h) : nullptr;
    if (mapBackground_ || !c || !ownPaint_ || !px || QSize(w, h) != size() || w <= 0 || h <= 0) return;
    const uintptr_t native = directTarget();
    if (!native) return;
    mapBackground_ = xcb_generate_id(c);
    xcb_create_pixmap(c, 24, mapBackground_, xcb_window_t(native), uint16_t(w), uint16_t(h));
    clipped_.assign(1, QRect(0, 0, w, h));
    if (!putFromSurface(c, mapBackground_, px, w, h)) putThroughSocket(c, mapBackground_, px, w);
    xcb_change_window_attributes(c, xcb_window_t(native), XCB_CW_BACK_PIXMAP, &mapBackground_);
}

void LayerWindow::dropMapBackground(bool windowGone) {
    if (!mapBackground_) return;
    if (xcb_connection_t* c = X11Connection()) {
        const uint32_t none = XCB_BACK_PIXMAP_NONE;
        if (directWindow_ && !windowGone)
            xcb_change_window_attributes(c, xcb_window_t(directWindow_), XCB_CW_BACK_PIXMAP, &none);
        xcb_free_pixmap(c, mapBackground_);
        xcb_flush(c);
    }
    mapBackground_ = 0;
}

// The main window on X11 at device-pixel ratio 1 paints itself: its
// exposes and repaints are answered with the direct put, and Qt never
// makes (nor fills, nor copies) a backing store for it. Decided before it
// is first shown; given up, for Qt's painting, once that no longer holds.
void LayerWindow::enterOwnPaint() {
    if (ownPaint_ || owned_ || !hwnd_ || !X11Connection()) return;
    for (QObject* o : children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (child && !child->isWindow()) return;
    }
    winId();
    if (!directTarget()) return;
    ownPaint_ = true;
    setAttribute(Qt::WA_PaintOnScreen);
}

void LayerWindow::leaveOwnPaint() {
    dropMapBackground();  // Qt paints it from now on
    ownPaint_ = false;
    setAttribute(Qt::WA_PaintOnScreen, false);
    update();
}

QPaintEngine* LayerWindow::paintEngine() const { return ownPaint_ ? nullptr : QWidget::paintEngine(); }

bool LayerWindow::paintOwn(const QRegion& region) {
    if (!directTarget() || childWidgetIn(rect())) return false;
    int w = 0, h = 0;
    const uint32_t* px = SurfacePixels(hwnd_, &w, &h);
    const QRect surface = px ? QRect(0, 0, w, h) : QRect();
    clipped_.clear();
    for (const QRect& r : region) clip(r, surface);
    sendClipped(px, w, h, false);
    // Outside the surface (a size change the core has not caught up with).
    if (!surface.contains(region.boundingRect())) {
        xcb_connection_t* c = X11Connection();
        std::vector<xcb_rectangle_t> fill;
        for (const QRect& r : QRegion(region) - QRegion(surface))
            fill.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
        xcb_poly_fill_rectangle(c, xcb_window_t(directWindow_), directGc_, uint32_t(fill.size()), fill.data());
        xcb_flush(c);
    }
    dropMapBackground();  // the window shows what it has drawn itself
    return true;
}

bool LayerWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == filtered_ && e->type() == QEvent::Expose && !stale_.isNull()) {
        update(stale_);
        stale_ = QRect();
    }
    return QWidget::eventFilter(watched, e);
}

}  // namespace layer::qt
