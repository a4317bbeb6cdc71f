// SPDX-License-Identifier: MIT
#include "platform/qt/x11_present.h"

#include <QGuiApplication>
#include <QWindow>

#include <sys/ipc.h>
#include <sys/uio.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/stretch.h"
#include "platform/qt/diagnostics.h"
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
// bits 16-23, 8-15 and 0-7. If not, why tells what the window has.
bool TakesSurfacePixels(xcb_connection_t* c, xcb_window_t window, std::string& why) {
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
        if (!ok) {
            char text[160];
            std::snprintf(text, sizeof text,
                          format ? "visual 0x%x of depth %u is not TrueColor with red, green and blue in 0xff0000, "
                                   "0xff00 and 0xff at depth 24"
                                 : "visual 0x%x: depth %u is not 32 bits a pixel in our byte order",
                          unsigned(attrs->visual), unsigned(geo->depth));
            why = text;
        }
    } else {
        why = "its attributes or geometry could not be read";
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
// On a scaled display every box goes through a ring of its own size: the
// free size at 2 enlarges a third of a megabyte a tick, and a fence (a
// reply that wakes Qt's reading thread) then goes out every ten ticks.
constexpr size_t kScaledShmBytes = 4u << 20;

// The largest surface kept in shared memory: a put's offset into its
// segment is 32 bits.
constexpr size_t kMaxSharedSurfacePixels = (size_t(1) << 30) / 4;

// The error each of shmget and shmat last failed with, said once: a box
// that finds no segment tries again with the next one.
int g_shmgetSaid = 0;
int g_shmatSaid = 0;

void SayShmFailure(const char* call, size_t bytes, int error, int& said) {
    if (error == said) return;
    said = error;
    qCInfo(lcPresent,
           "%s of a segment of %zu bytes failed: %s; the surface or box it was for goes without shared memory", call,
           bytes, std::strerror(error));
}

}  // namespace

bool AttachSegment(xcb_connection_t* c, size_t bytes, uint8_t*& addr, xcb_shm_seg_t& seg) {
    if (g_shmUsable < 0) return false;
    if (g_shmUsable == 0) {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
        if (!ext || !ext->present) {
            qCInfo(lcPresent,
                   "no shared memory: the X server has no MIT-SHM extension; surfaces stay in the "
                   "core's memory and every box goes through the socket");
            g_shmUsable = -1;
            return false;
        }
    }
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) {
        SayShmFailure("shmget", bytes, errno, g_shmgetSaid);
        return false;
    }
    void* at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        SayShmFailure("shmat", bytes, errno, g_shmatSaid);
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    seg = xcb_generate_id(c);
    xcb_generic_error_t* err = xcb_request_check(c, xcb_shm_attach_checked(c, seg, uint32_t(id), 1));
    // Attached or not, the segment goes when the last of us detaches.
    shmctl(id, IPC_RMID, nullptr);
    if (err) {
        // A server on another machine, say: it cannot see the segment.
        qCInfo(lcPresent,
               "no shared memory: the X server could not attach our segment (X error %d), as a server "
               "on another machine or in another IPC namespace cannot; every box goes through the socket",
               int(err->error_code));
        free(err);
        shmdt(at);
        g_shmUsable = -1;
        return false;
    }
    if (g_shmUsable == 0) qCInfo(lcPresent, "shared memory in use: the X server attached our first segment (MIT-SHM)");
    g_shmUsable = 1;
    addr = static_cast<uint8_t*>(at);
    return true;
}

uint32_t* ShmSurfaces::allocate(size_t n) {
    if (!connection_) return nullptr;
    if (n > kMaxSharedSurfacePixels) {
        qCInfo(lcPresent, "a surface of %zu pixels stays in the core's memory: larger than a shared segment may be", n);
        return nullptr;
    }
    uint8_t* addr;
    xcb_shm_seg_t seg;
    if (!AttachSegment(connection_, n * 4, addr, seg)) return nullptr;
    segments_.push_back({addr, n * 4, seg});
    return reinterpret_cast<uint32_t*>(addr);
}

ShmSurfaces& SharedSurfaces() {
    static ShmSurfaces* const s = new ShmSurfaces;  // outlives every surface
    return *s;
}

// ---------------------------------------------------------------- ScaledPixels

namespace {

// Floor division: device and surface positions left of the window are
// negative.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

bool ScaledPixels::setRatio(double ratio) {
    if (ratio == ratio_) return usable_;
    ratio_ = ratio;
    usable_ = false;
    w_ = h_ = -1;
    if (!(ratio >= 1.0) || ratio > double(kMaxTerm)) return false;
    for (int64_t s = 1; s <= kMaxTerm && !usable_; ++s) {
        const double d = std::round(ratio * double(s));
        if (std::fabs(d - ratio * double(s)) > 1e-6 * double(s)) continue;
        s_ = s;
        d_ = int64_t(d);
        usable_ = true;
    }
    if (!usable_) return false;
    // The first device pixel of each surface pixel of a run, found by the
    // rule itself.
    firstIn_.assign(size_t(s_) + 1, d_);
    for (int64_t p = d_ - 1; p >= 0; --p) firstIn_[size_t(source(p))] = p;
    return true;
}

int64_t ScaledPixels::source(int64_t p) const {
    const int64_t run = FloorDiv(p, d_), at = p - run * d_;
    return run * s_ + s_ - 1 - core::StretchSource(d_ - 1 - at, s_, d_);
}

int64_t ScaledPixels::first(int64_t a) const {
    const int64_t run = FloorDiv(a, s_);
    return run * d_ + firstIn_[size_t(a - run * s_)];
}

QRect ScaledPixels::deviceRect(const QRect& r) const {
    if (r.isEmpty()) return QRect();
    return QRect(QPoint(int(first(r.left())), int(first(r.top()))),
                 QPoint(int(first(int64_t(r.right()) + 1) - 1), int(first(int64_t(r.bottom()) + 1) - 1)));
}

void ScaledPixels::fit(int w, int h) {
    if (w == w_ && h == h_) return;
    w_ = w;
    h_ = h;
    dw_ = int(first(w));
    dh_ = int(first(h));
    cols_.resize(size_t(dw_));
    rows_.resize(size_t(dh_));
    starts_.resize(size_t(w) + 1);
    for (int x = 0; x < dw_; ++x) cols_[size_t(x)] = int32_t(source(x));
    for (int y = 0; y < dh_; ++y) rows_[size_t(y)] = int32_t(source(y));
    for (int x = 0; x <= w; ++x) starts_[size_t(x)] = int32_t(first(x));
}

void ScaledPixels::draw(const uint32_t* px, int w, const QRect& dev, uint32_t* out, size_t stride) const {
    const int x0 = dev.left(), x1 = dev.right() + 1;
    const size_t rowBytes = size_t(x1 - x0) * 4;
    const int32_t* cols = cols_.data();
    const int32_t* starts = starts_.data();
    const int32_t last = cols[x1 - 1];
    const uint32_t* done = nullptr;  // the last row enlarged, and its source row
    int32_t doneFrom = -1;
    for (int y = dev.top(); y <= dev.bottom(); ++y, out += stride) {
        const int32_t from = rows_[size_t(y)];
        if (from == doneFrom) {
            std::memcpy(out, done, rowBytes);
            continue;
        }
        const uint32_t* in = px + size_t(from) * size_t(w);
        // Up to four device pixels a surface pixel: four copies of each, the
        // surplus overwritten by the next one's, while the four stay inside
        // the row; the rest one at a time.
        int x = x0;
        if (d_ <= 4 * s_)
            for (int32_t i = cols[x0]; i < last && x + 4 <= x1; ++i) {
                const uint64_t two = uint64_t(in[i]) * 0x100000001u;
                std::memcpy(out + (x - x0), &two, 8);
                std::memcpy(out + (x - x0) + 2, &two, 8);
                x = starts[i + 1];
            }
        for (; x < x1; ++x) out[x - x0] = in[cols[x]];
        done = out;
        doneFrom = from;
    }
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
                         size_t count, size_t bytes, size_t segment, const ScaledPixels* scaled) {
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
        if (scaled)
            scaled->draw(px, stride, part, reinterpret_cast<uint32_t*>(shm_.addr + offset), size_t(part.width()));
        else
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
// server-side pixmap and copied to the window. On X11 the box goes to the
// window itself instead, one request, sent at once: as it is at
// device-pixel ratio 1, enlarged to the device pixels that show it on a
// scaled display (ScaledPixels). Qt's painting stays for everything else:
// other platforms, ratios below 1, and boxes under child widgets.
LayerWindow::Way LayerWindow::putDirectParts(const QRect& r, const RECT* parts, size_t count) {
    Way why = Way::None;
    if (!directTarget(&why)) return why;  // there is a native window from here on
    QWindow* wh = windowHandle();
    if (!wh->isExposed()) return Way::NotExposed;
    if (childWidgetIn(r)) return Way::UnderChild;
    int w = 0, h = 0;
    const uint32_t* px = SurfacePixels(hwnd_, &w, &h);
    if (!px || !QRect(0, 0, w, h).contains(r)) return Way::OutsideSurface;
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
    return Way::Direct;
}

// What each Way says: a cause of Qt's painting (NotX11 to OutsideSurface)
// as it follows a colon, every other as a sentence of its own.
const char* LayerWindow::wayText(Way way) {
    switch (way) {
        case Way::None: break;
        case Way::Direct: return "boxes go straight to the window (the direct put)";
        case Way::NotX11: return "not on X11";
        case Way::NoNativeWindow: return "no native window yet";
        case Way::NotExposed: return "the window is not exposed";
        case Way::Scaled:
            return "the device-pixel ratio is below 1 or no fraction of small terms, and Qt scales the surface";
        case Way::PixelFormat: return "the window's visual does not take the surface's pixels as they are";
        case Way::UnderChild: return "a box is under a child widget";
        case Way::OutsideSurface: return "a box is not inside the surface";
        case Way::FromSurface: return "the server reads boxes straight from the surface in shared memory";
        case Way::ThroughRing: return "boxes are copied into a shared ring: the surface is not in shared memory";
        case Way::EnlargedRing: return "boxes are enlarged into a shared ring and put from there";
        case Way::SocketNoShm: return "boxes go through the socket: the server shares no memory with us";
        case Way::SocketLargeBox: return "a box larger than half the shared ring goes through the socket";
        case Way::SocketWholeBox:
            return "a large box drawn whole goes through the socket: the ring is for parts of boxes";
    }
    return "";
}

void LayerWindow::noteWay(Way way, Way& last) {
    last = way;
    const uint32_t bit = 1u << unsigned(way);
    if (saidWays_ & bit) return;
    saidWays_ |= bit;
    const QByteArray title = windowTitle().toUtf8();
    if (way == Way::Scaled && windowHandle())
        qCInfo(lcPresent, "\"%s\": boxes go through Qt's painting: %s (ratio %g)", title.constData(), wayText(way),
               windowHandle()->devicePixelRatio());
    else if (way == Way::Direct && scaled_)
        qCInfo(lcPresent, "\"%s\": %s, enlarged to device-pixel ratio %g", title.constData(), wayText(way),
               scaled_->ratio());
    else if (way >= Way::NotX11 && way <= Way::OutsideSurface)
        qCInfo(lcPresent, "\"%s\": boxes go through Qt's painting: %s", title.constData(), wayText(way));
    else
        qCInfo(lcPresent, "\"%s\": %s", title.constData(), wayText(way));
}

namespace {

// The direct put's scale for a device-pixel ratio: none at 1; false for a
// ratio it cannot enlarge to.
bool ScaleTo(std::unique_ptr<ScaledPixels>& scaled, double ratio) {
    if (ratio == 1.0) {
        scaled.reset();
        return true;
    }
    if (!scaled) scaled = std::make_unique<ScaledPixels>();
    return scaled->setRatio(ratio);
}

}  // namespace

// The native window the direct path draws into, set up for it once per
// native window (Qt makes a new one when the flags change); 0 when it
// cannot take the surface's pixels as they are.
uintptr_t LayerWindow::directTarget(Way* why) {
    xcb_connection_t* c = X11Connection();
    QWindow* wh = windowHandle();
    Way no = Way::None;
    if (!c)
        no = Way::NotX11;
    else if (!hwnd_)
        no = Way::OutsideSurface;  // detached: the core has no surface for it now
    else if (!wh)
        no = Way::NoNativeWindow;
    else if (!ScaleTo(scaled_, wh->devicePixelRatio()))
        no = Way::Scaled;
    if (no != Way::None) {
        if (why) *why = no;
        return 0;
    }
    const uintptr_t native = uintptr_t(wh->winId());
    if (native != directWindow_) {
        releaseDirect(true);  // Qt made a new native window
        directWindow_ = native;
        std::string format;
        directUsable_ = TakesSurfacePixels(c, xcb_window_t(native), format);
        if (!directUsable_)
            qCInfo(lcPresent, "\"%s\": native window 0x%x: %s", qUtf8Printable(windowTitle()), unsigned(native),
                   format.c_str());
        if (directUsable_) {
            // White: what a window shows outside its surface.
            directGc_ = xcb_generate_id(c);
            const uint32_t values[] = {0xffffffu, 0};
            xcb_create_gc(c, directGc_, xcb_window_t(native), XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
        }
    }
    if (!directUsable_ && why) *why = Way::PixelFormat;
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

// clipped_ (parts of the surface) enlarged onto the device pixels that
// show them and put into drawable: into the shared ring, in bands of up to
// a quarter of it and in puts of up to half of it; through the socket when
// the server shares no memory with us. clipped_ holds the device
// rectangles then.
void LayerWindow::putEnlarged(xcb_connection_t* c, uint32_t drawable, const uint32_t* px, int w, int h) {
    scaled_->fit(w, h);
    const size_t band = kScaledShmBytes / 4;
    for (QRect& part : clipped_) part = scaled_->deviceRect(part);
    for (size_t k = 0; k < clipped_.size(); ++k) {
        const int rows = int(std::max<size_t>(1, band / (size_t(clipped_[k].width()) * 4)));
        if (clipped_[k].height() <= rows) continue;
        const QRect rest = clipped_[k].adjusted(0, rows, 0, 0);
        clipped_[k].setHeight(rows);
        clipped_.push_back(rest);
    }
    bool ring = true;
    for (size_t k = 0; k < clipped_.size() && ring;) {
        size_t n = 0, bytes = 0;
        while (k + n < clipped_.size()) {
            const size_t more = size_t(clipped_[k + n].width()) * size_t(clipped_[k + n].height()) * 4;
            if (n > 0 && bytes + more > kScaledShmBytes / 2) break;
            bytes += more;
            ++n;
        }
        ring = putShm(c, drawable, px, w, clipped_.data() + k, n, bytes, kScaledShmBytes, scaled_.get());
        if (ring) k += n;
    }
    if (ring) {
        if (sendWay_ != Way::EnlargedRing) noteWay(Way::EnlargedRing, sendWay_);
        return;
    }
    if (sendWay_ != Way::SocketNoShm) noteWay(Way::SocketNoShm, sendWay_);
    // A band at a time through memory of our own.
    std::vector<uint32_t> rows;
    for (const QRect& part : clipped_) {
        rows.resize(size_t(part.width()) * size_t(part.height()));
        scaled_->draw(px, w, part, rows.data(), size_t(part.width()));
        putThroughSocket(c, drawable, rows.data(), part.width(), &part);
    }
}

QRect LayerWindow::deviceRect(const QRect& r) const { return scaled_ ? scaled_->deviceRect(r) : r; }

// Sends clipped_ (parts of the surface) to the direct target: through
// shared memory for a small box, for parts of a box, or once the segment
// exists; through the socket otherwise, when the server cannot share memory
// with us, or when the box is over half the segment.
void LayerWindow::sendClipped(const uint32_t* px, int w, int h, bool parted) {
    if (clipped_.empty()) return;
    xcb_connection_t* c = X11Connection();
    const uintptr_t native = directWindow_;
    if (scaled_) {
        putEnlarged(c, uint32_t(native), px, w, h);
        xcb_flush(c);
        return;
    }
    if (putFromSurface(c, uint32_t(native), px, w, h)) {
        if (sendWay_ != Way::FromSurface) noteWay(Way::FromSurface, sendWay_);
        xcb_flush(c);
        return;
    }
    size_t bytes = 0;
    for (const QRect& part : clipped_) bytes += size_t(part.width()) * size_t(part.height()) * 4;
    const size_t segment = size_t(w) * size_t(h) <= kSmallWindow ? kSmallShmBytes : kShmBytes;
    const bool ring = bytes < kShmMinBytes || shm_.addr || parted;
    if (ring && putShm(c, xcb_window_t(native), px, w, clipped_.data(), clipped_.size(), bytes, segment)) {
        if (sendWay_ != Way::ThroughRing) noteWay(Way::ThroughRing, sendWay_);
        xcb_flush(c);
        return;
    }
    const Way why = g_shmUsable < 0       ? Way::SocketNoShm
                    : !ring               ? Way::SocketWholeBox
                    : bytes > segment / 2 ? Way::SocketLargeBox
                                          : Way::SocketNoShm;
    if (sendWay_ != why) noteWay(why, sendWay_);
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

void LayerWindow::putThroughSocket(xcb_connection_t* c, uint32_t drawable, const uint32_t* px, int w,
                                   const QRect* only) {
    // The rows go out where they are, one piece of the request each; a
    // band of rows per request keeps it within the server's request length
    // and the system's limit of pieces.
    const size_t maxBytes = size_t(xcb_get_maximum_request_length(c)) * 4u;
    // With only, px is that part's own top-left pixel.
    const QPoint origin = only ? only->topLeft() : QPoint();
    for (const QRect& part : only ? std::vector<QRect>{*only} : clipped_) {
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
                v[1 + y].iov_base = const_cast<uint32_t*>(px + size_t(y0 + y - origin.y()) * size_t(w) +
                                                          size_t(part.left() - origin.x()));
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
    clipped_.assign(1, QRect(0, 0, w, h));
    const QRect device = deviceRect(clipped_[0]);
    mapBackground_ = xcb_generate_id(c);
    xcb_create_pixmap(c, 24, mapBackground_, xcb_window_t(native), uint16_t(device.width()), uint16_t(device.height()));
    if (scaled_)
        putEnlarged(c, mapBackground_, px, w, h);
    else if (!putFromSurface(c, mapBackground_, px, w, h))
        putThroughSocket(c, mapBackground_, px, w);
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

// The main window on X11 paints itself: its exposes and repaints are
// answered with the direct put, and Qt never
// makes (nor fills, nor copies) a backing store for it. Decided before it
// is first shown; given up, for Qt's painting, once that no longer holds.
void LayerWindow::enterOwnPaint() {
    if (ownPaint_ || owned_ || !hwnd_ || !X11Connection()) return;
    const char* why = nullptr;
    for (QObject* o : children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (child && !child->isWindow()) why = "it has child widgets";
    }
    Way no = Way::None;
    if (!why) {
        winId();
        if (!directTarget(&no)) why = wayText(no);
    }
    if (!saidOwnPaint_) {
        saidOwnPaint_ = true;
        if (why)
            qCInfo(lcPresent, "\"%s\": Qt's backing store answers its exposes: %s", qUtf8Printable(windowTitle()), why);
        else
            qCInfo(lcPresent, "\"%s\": answers its exposes itself, without a backing store",
                   qUtf8Printable(windowTitle()));
    }
    if (why) return;
    ownPaint_ = true;
    setAttribute(Qt::WA_PaintOnScreen);
}

void LayerWindow::leaveOwnPaint(Way why) {
    qCInfo(lcPresent, "\"%s\": leaves its exposes to Qt's backing store: %s", qUtf8Printable(windowTitle()),
           wayText(why));
    dropMapBackground();  // Qt paints it from now on
    ownPaint_ = false;
    setAttribute(Qt::WA_PaintOnScreen, false);
    update();
}

QPaintEngine* LayerWindow::paintEngine() const { return ownPaint_ ? nullptr : QWidget::paintEngine(); }

LayerWindow::Way LayerWindow::paintOwn(const QRegion& region) {
    Way why = Way::None;
    if (!directTarget(&why)) return why;
    if (childWidgetIn(rect())) return Way::UnderChild;
    int w = 0, h = 0;
    const uint32_t* px = SurfacePixels(hwnd_, &w, &h);
    const QRect surface = px ? QRect(0, 0, w, h) : QRect();
    clipped_.clear();
    for (const QRect& r : region) clip(r, surface);
    // Outside the surface (a size change the core has not caught up with),
    // in device pixels.
    QRegion outside;
    if (!surface.contains(region.boundingRect())) {
        for (const QRect& r : region) outside += deviceRect(r);
        outside -= deviceRect(surface);
    }
    sendClipped(px, w, h, false);
    if (!outside.isEmpty()) {
        xcb_connection_t* c = X11Connection();
        std::vector<xcb_rectangle_t> fill;
        for (const QRect& r : outside)
            fill.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
        xcb_poly_fill_rectangle(c, xcb_window_t(directWindow_), directGc_, uint32_t(fill.size()), fill.data());
        xcb_flush(c);
    }
    dropMapBackground();  // the window shows what it has drawn itself
    return Way::Direct;
}

bool LayerWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == filtered_ && e->type() == QEvent::Expose && !stale_.isNull()) {
        update(stale_);
        stale_ = QRect();
    }
    return QWidget::eventFilter(watched, e);
}

}  // namespace layer::qt
