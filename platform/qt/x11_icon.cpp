// SPDX-License-Identifier: MIT
#include "platform/qt/x11_icon.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPixmap>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/diagnostics.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/x11_present.h"

namespace layer::qt {

namespace {

size_t HashImage(const Image& img) {
    size_t h = std::hash<int>()(img.width) ^ (std::hash<int>()(img.height) << 1);
    for (uint32_t p : img.pixels) h = h * 1000003u ^ p;
    return h;
}

// The source pixel Qt's fast scaling takes for each target pixel when a
// line of `from` pixels becomes one of `to`: the raster engine's 16.16
// step, starting half a step in, less one.
class NearestPick {
public:
    NearestPick(int to, int from)
        : step_(qint64(65536.0 / (double(to) / from))), first_((step_ + 1) / 2 - 1), last_(from - 1) {}
    int operator()(int i) const { return int(std::min<qint64>((first_ + i * step_) >> 16, last_)); }

private:
    qint64 step_, first_, last_;
};

}  // namespace

QImage ScaledByNearest(const QImage& img, int width, int height) {
    // Qt's own fast scaling draws through a painter, and for the larger
    // sizes hands the rows to a pool of threads that then stays (four
    // threads with their stacks and heaps, for a 256 x 256 icon).
    const QImage src = img.convertToFormat(QImage::Format_ARGB32);
    QImage out(width, height, QImage::Format_ARGB32);
    if (src.isNull() || out.isNull()) return out;
    const NearestPick pickX(width, src.width()), pickY(height, src.height());
    std::vector<int> column(size_t(width), 0);
    for (int x = 0; x < width; ++x) column[size_t(x)] = pickX(x);
    int lastSy = -1;
    for (int y = 0; y < height; ++y) {
        const int sy = pickY(y);
        auto* to = reinterpret_cast<uint32_t*>(out.scanLine(y));
        if (sy == lastSy) {  // an enlarged row again: as the one above
            std::memcpy(to, out.constScanLine(y - 1), size_t(width) * sizeof(uint32_t));
            continue;
        }
        lastSy = sy;
        const auto* from = reinterpret_cast<const uint32_t*>(src.constScanLine(sy));
        for (int x = 0; x < width; ++x) to[x] = from[column[size_t(x)]];
    }
    return out;
}

namespace {

// One of the window icon's sizes, from its picture. The icon is pixel art:
// enlarged by whole blocks, reduced by averaging.
QImage WindowIconPicture(const QImage& img, int side) {
    if (side == img.width() && side == img.height()) return img;
    if (side < img.width()) return img.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return ScaledByNearest(img, side, side);
}

QList<QSize> WindowIconSizes(const QImage& img, int upTo) {
    QList<QSize> sizes{img.size()};
    for (int side : kWindowIconSizes) {
        if (side > upTo) break;
        if (side != img.width() || side != img.height()) sizes.push_back(QSize(side, side));
    }
    return sizes;
}

// The window icon's pictures, made when asked for and not kept: Qt asks
// for each size once, to send them all to the window manager, and holding
// them (256 kB for the 256 x 256 one alone) would serve nobody. A request
// for anything but one of the sizes as it is (a tray's own size, another
// mode) goes to an icon holding them all, made then.
class WindowIconEngine final : public QIconEngine {
public:
    WindowIconEngine(QImage img, int upTo)
        : img_(std::move(img)), upTo_(upTo), sizes_(WindowIconSizes(img_, upTo)), opaque_(Opaque(img_)) {}

    QIconEngine* clone() const override { return new WindowIconEngine(img_, upTo_); }
    bool isNull() override { return img_.isNull(); }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return mode == QIcon::Normal && state == QIcon::Off ? sizes_ : QList<QSize>();
    }
    // As Qt's icon of pictures answers: the smallest picture at least as
    // large as asked for (else the largest), shrunk to fit; every mode and
    // state shows the same pictures.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const qint64 want = qint64(size.width()) * size.height();
        QSize best;
        for (const QSize& s : sizes_) {
            const qint64 a = qint64(s.width()) * s.height(), b = qint64(best.width()) * best.height();
            if (!best.isValid() || (std::min(a, b) >= want ? a < b : a > b)) best = s;
        }
        if (best.width() > size.width() || best.height() > size.height()) best.scale(size, Qt::KeepAspectRatio);
        return best;
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // An opaque picture as it is: Qt's default makes it RGB32, which the
        // window's icon then converts back to ARGB32 for the window manager,
        // a conversion of every pixel of every size before the first frame.
        // (A translucent one is premultiplied, as Qt's icon does it: its
        // rounding shows.)
        if (mode == QIcon::Normal && sizes_.contains(size))
            return QPixmap::fromImage(WindowIconPicture(img_, size.width()),
                                      opaque_ ? Qt::NoFormatConversion : Qt::AutoColor);
        return all().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        if (!(scale > 1.0) || (mode == QIcon::Normal && sizes_.contains(size))) return pixmap(size, mode, state);
        return all().pixmap(size / scale, scale, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        all().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

private:
    QIcon& all() {
        if (all_.isNull()) all_ = WindowIconWithPictures(img_, upTo_);
        return all_;
    }

    // ARGB32 with every pixel opaque.
    static bool Opaque(const QImage& img) {
        if (img.format() != QImage::Format_ARGB32) return false;
        for (int y = 0; y < img.height(); ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if ((row[x] >> 24) != 0xffu) return false;
        }
        return true;
    }

    QImage img_;
    int upTo_;
    QList<QSize> sizes_;
    bool opaque_;
    QIcon all_;
};

// _NET_WM_ICON's atom, asked for as the backend starts: its reply is in
// long before the first window's icon is written.
xcb_intern_atom_cookie_t g_iconAtomCookie{};
bool g_iconAtomAsked = false;
xcb_atom_t g_iconAtom = XCB_ATOM_NONE;

}  // namespace

void AskIconAtom(xcb_connection_t* c) {
    if (g_iconAtomAsked) return;
    g_iconAtomAsked = true;
    static const char kName[] = "_NET_WM_ICON";
    g_iconAtomCookie = xcb_intern_atom(c, 0, uint16_t(sizeof kName - 1), kName);
}

namespace {

// The atom's reply is taken once: a cookie has one reply.
bool g_iconAtomTaken = false;

xcb_atom_t IconAtom(xcb_connection_t* c) {
    if (g_iconAtom != XCB_ATOM_NONE || g_iconAtomTaken) return g_iconAtom;
    AskIconAtom(c);
    g_iconAtomTaken = true;
    xcb_generic_error_t* err = nullptr;
    if (xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, g_iconAtomCookie, &err)) {
        g_iconAtom = r->atom;
        free(r);
    }
    if (g_iconAtom == XCB_ATOM_NONE)
        qCInfo(lcIcon, "no window icon is written: the server gave no atom for _NET_WM_ICON (X error %d)",
               err ? int(err->error_code) : 0);
    free(err);
    return g_iconAtom;
}

// A property's 32-bit values sent a band at a time: the first band
// replaces the property, the others are appended to it.
class PropertyBands {
public:
    // Appended to what the property holds, or in its place.
    PropertyBands(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, bool append)
        : c_(c), window_(window), property_(property), band_(new uint32_t[kBand]), room_(kBand), append_(append) {}
    ~PropertyBands() { send(); }

    // n values' room in the band, sending the band first if it lacks it.
    uint32_t* take(size_t n) {
        if (used_ + n > room_) {
            send();
            if (n > room_) {
                band_.reset(new uint32_t[n]);
                room_ = n;
            }
        }
        uint32_t* at = band_.get() + used_;
        used_ += n;
        return at;
    }
    // How many bands went out: values taken before the last one are gone.
    unsigned sent() const { return sent_; }

private:
    // 64 kB a request, so that no request holds the connection for long:
    // the icon's sizes from 16 to 256 pixels go in six.
    static constexpr size_t kBand = 16 * 1024;

    void send() {
        if (used_ == 0) return;
        xcb_change_property(c_, sent_ || append_ ? XCB_PROP_MODE_APPEND : XCB_PROP_MODE_REPLACE, window_, property_,
                            XCB_ATOM_CARDINAL, 32, uint32_t(used_), band_.get());
        ++sent_;
        used_ = 0;
    }

    xcb_connection_t* c_;
    xcb_window_t window_;
    xcb_atom_t property_;
    std::unique_ptr<uint32_t[]> band_;
    size_t room_, used_ = 0;
    bool append_;
    unsigned sent_ = 0;
};

// The part of the icon written: its leading sizes up to kSmallIconSide
// (what frames and panels show), the rest after them, or all of it.
enum class IconPart { Small, Large, All };
constexpr int kSmallIconSide = 64;

// The window icon's sizes as the window manager reads them from
// _NET_WM_ICON (each its width, its height, then its ARGB pixels row by
// row), written from img (ARGB32, opaque) as Qt would write the icon
// WindowIconFrom(img, upTo) makes: the same sizes in the same order, the
// same pixels. Qt would make every size a pixmap, then an image of its
// own, and gather them in a list grown as it goes: copies of the whole
// icon before the window's first map. Here each size is scaled straight
// into the request. part: see IconPart. False when nothing was written
// (said in quolbrix.icon, but for a part with no sizes).
bool WriteWindowIcon(xcb_connection_t* c, xcb_window_t window, const QImage& img, IconPart part = IconPart::All,
                     int upTo = kWindowIconSizes[std::size(kWindowIconSizes) - 1]) {
    const xcb_atom_t atom = IconAtom(c);
    if (atom == XCB_ATOM_NONE) return false;
    if (img.format() != QImage::Format_ARGB32) {
        qCInfo(lcIcon, "window 0x%x: icon not written: its picture is not ARGB32 (format %d)", unsigned(window),
               int(img.format()));
        return false;
    }
    const QList<QSize> sizes = WindowIconSizes(img, upTo);
    // Each size is made square, as the icon's pictures are.
    uint64_t values = 0;
    for (const QSize& s : sizes) values += 2 + uint64_t(s.width()) * uint64_t(s.width());
    // Qt drops an icon too large for one request; so does this.
    if (values > xcb_get_maximum_request_length(c)) {
        qCInfo(lcIcon,
               "window 0x%x: icon not written: its %llu values are more than the server takes in one "
               "request (%u)",
               unsigned(window), static_cast<unsigned long long>(values), xcb_get_maximum_request_length(c));
        return false;
    }
    qsizetype small = 0;
    while (small < sizes.size() && sizes[small].width() <= kSmallIconSide) ++small;
    const qsizetype from = part == IconPart::Large ? small : 0;
    const qsizetype to = part == IconPart::Small ? small : sizes.size();
    if (from >= to) return false;
    PropertyBands out(c, window, atom, from > 0);
    const int w = img.width(), h = img.height();
    for (const QSize& s : sizes.mid(from, to - from)) {
        const int side = s.width();
        uint32_t* head = out.take(2);
        head[0] = uint32_t(side);
        head[1] = uint32_t(side);
        const size_t rowBytes = size_t(side) * sizeof(uint32_t);
        if ((side == w && side == h) || side < w) {
            // As it is, or reduced by Qt's smooth scaling (a small picture).
            const QImage pic = side == w && side == h
                                   ? img
                                   : img.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                         .convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < side; ++y) std::memcpy(out.take(size_t(side)), pic.constScanLine(y), rowBytes);
            continue;
        }
        const NearestPick pickX(side, w), pickY(side, h);
        std::vector<int> column(size_t(side), 0);
        for (int x = 0; x < side; ++x) column[size_t(x)] = pickX(x);
        int lastSy = -1;
        const uint32_t* last = nullptr;
        unsigned lastBand = 0;
        for (int y = 0; y < side; ++y) {
            const int sy = pickY(y);
            uint32_t* to = out.take(size_t(side));
            if (sy == lastSy && out.sent() == lastBand) {
                std::memcpy(to, last, rowBytes);  // an enlarged row again
            } else {
                const auto* from = reinterpret_cast<const uint32_t*>(img.constScanLine(sy));
                for (int x = 0; x < side; ++x) to[x] = from[column[size_t(x)]];
            }
            lastSy = sy;
            last = to;
            lastBand = out.sent();
        }
    }
    return true;
}

}  // namespace

QIcon WindowIconWithPictures(const QImage& img, int upTo) {
    // The sizes the desktop's icon theme has too, so that panels, window
    // switchers and the frame each find theirs without scaling a 32 x 32
    // picture themselves.
    QIcon icon;
    for (const QSize& size : WindowIconSizes(img, upTo))
        icon.addPixmap(QPixmap::fromImage(WindowIconPicture(img, size.width())));
    return icon;
}

QIcon WindowIconFrom(const QImage& img, int upTo) {
    if (img.isNull()) return QIcon();
    return QIcon(new WindowIconEngine(img, upTo));
}

// ---------------------------------------------------------------- LayerWindow: the icon

void LayerWindow::applyIcon(const WindowView& v) {
    if (!v.icon || v.icon->width <= 0 || v.icon->height <= 0 ||
        v.icon->pixels.size() < size_t(v.icon->width) * size_t(v.icon->height)) {
        if (iconSource_ || iconHash_) setIcon(QImage());
        iconSource_ = nullptr;
        iconHash_ = 0;
        return;
    }
    size_t h = HashImage(*v.icon);
    if (v.icon == iconSource_ && h == iconHash_) return;
    QImage img(v.icon->width, v.icon->height, QImage::Format_ARGB32);
    for (int y = 0; y < v.icon->height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
        const uint32_t* src = v.icon->pixels.data() + size_t(y) * size_t(v.icon->width);
        for (int x = 0; x < v.icon->width; ++x) row[x] = 0xff000000u | src[x];
    }
    setIcon(img);
    iconSource_ = v.icon;
    iconHash_ = h;
}

// Through Qt every size goes with the window's first map, and Qt's copies
// of them add to the window's memory at its peak whenever they are sent.
// On X11 (at device-pixel ratio 1, where Qt's sizes are the pictures' own)
// a main window's icon goes to the window manager from here, written on
// every native window Qt makes for the widget (see writeIcon); the widget
// itself then has no Qt window icon, and Qt only clears the property as it
// makes the window. Elsewhere, and for dialogs, Qt's window icon.
void LayerWindow::setIcon(const QImage& img) {
    icon_ = WindowIconFrom(img);
    xcb_connection_t* c = X11Connection();
    if (!c || owned_ || qApp->devicePixelRatio() != 1.0) {
        if (!img.isNull())
            qCInfo(lcIcon, "\"%s\": Qt writes the window icon: %s", qUtf8Printable(windowTitle()),
                   !c       ? "not on X11"
                   : owned_ ? "a dialog"
                            : "the device-pixel ratio is not 1");
        ownIcon_ = false;
        iconPicture_ = QImage();
        setWindowIcon(icon_);
        return;
    }
    const uintptr_t native = nativeWindow();
    const bool had =
        (ownIcon_ && native && iconOn_ == native && !iconPicture_.isNull()) || testAttribute(Qt::WA_SetWindowIcon);
    if (testAttribute(Qt::WA_SetWindowIcon)) {  // Qt's, from before
        ownIcon_ = false;
        setWindowIcon(QIcon());
    }
    ownIcon_ = true;
    iconPicture_ = img;
    iconOn_ = 0;
    if (img.isNull()) {
        if (had) xcb_delete_property(c, xcb_window_t(native), IconAtom(c));
        iconOn_ = iconAllOn_ = native;
    } else {
        writeIcon();
    }
    if (native) xcb_flush(c);
}

// The native window Qt has made for the widget now, if any.
uintptr_t LayerWindow::nativeWindow() const {
    QWindow* wh = windowHandle();
    return wh && wh->handle() ? uintptr_t(wh->winId()) : 0;
}

// The icon on the native window, once per window: before its map the
// sizes a frame and a panel show, and the large ones (three quarters of the
// bytes, for switchers and docks) once the window is shown: a show leaves
// them to largeIcon_, so that neither their scaling nor the server's work
// on them holds up the first frame. A window manager reads the property
// again when it changes. An icon that changes while the window is shown
// goes out whole at once. largeNow false: large sizes due now are left to
// largeIcon_. True when something went out.
bool LayerWindow::writeIcon(bool largeNow) {
    const uintptr_t native = ownIcon_ ? nativeWindow() : 0;
    if (!native) return false;
    IconPart part;
    if (native != iconOn_) {
        part = isVisible() ? IconPart::All : IconPart::Small;
    } else if (native != iconAllOn_ && isVisible()) {
        if (!largeNow) {
            if (!largeIcon_.isActive()) largeIcon_.start();
            return false;
        }
        part = IconPart::Large;
    } else {
        return false;
    }
    iconOn_ = native;
    iconAllOn_ = isVisible() ? native : 0;
    if (iconPicture_.isNull()) return false;
    if (WriteWindowIcon(X11Connection(), xcb_window_t(native), iconPicture_, part))
        qCDebug(lcIcon, "\"%s\": wrote %s of the window icon on 0x%x", qUtf8Printable(windowTitle()),
                part == IconPart::Small   ? "the small sizes"
                : part == IconPart::Large ? "the large sizes"
                                          : "every size",
                unsigned(native));
    return true;
}

}  // namespace layer::qt
