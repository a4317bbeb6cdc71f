// SPDX-License-Identifier: MIT
#include "platform/qt/qt_backend.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <time.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/qt/accessibility.h"
#include "platform/qt/diagnostics.h"
#include "platform/qt/keys.h"
#include "platform/qt/x11_present.h"
#include "platform/qt/x11_wm.h"

namespace layer::qt {

namespace {

// QUOLBRIX_TRACE_FIRST_FRAME=1: say on stderr when the first window's first
// frame is on the screen (start-up benchmarks wait for it).
const bool g_traceFirstFrame = qEnvironmentVariableIntValue("QUOLBRIX_TRACE_FIRST_FRAME") == 1;

void NoteFirstFrame() {
    static bool done = false;  // the first window that showed a frame only
    if (done) return;
    done = true;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::fprintf(stderr, "quolbrix: first frame %lld\n",
                 static_cast<long long>(ts.tv_sec) * 1000 + static_cast<long long>(ts.tv_nsec / 1000000));
    std::fflush(stderr);
}

// Pixels of the image a paint converts the surface through, a band at a time
// (kept by the window: 64 kB; a band costs one more drawImage call).
constexpr int kBandPixels = 16 * 1024;

// Key-state bits of mouse messages that the API header leaves out.
constexpr WPARAM kMkShift = 0x0004;
constexpr WPARAM kMkControl = 0x0008;

// The layer's non-client extents for a style: how much larger the outer
// frame is than the client area, and where the client area starts in it.
struct NonClient {
    int width = 0, height = 0;
    int left = 0, top = 0;
};

NonClient NonClientFor(DWORD style) {
    RECT r{0, 0, 0, 0};
    NonClient nc;
    if (!AdjustWindowRectEx(&r, style, FALSE, 0)) return nc;
    nc.width = r.right - r.left;
    nc.height = r.bottom - r.top;
    nc.left = -r.left;
    nc.top = -r.top;
    return nc;
}

}  // namespace

// ---------------------------------------------------------------- LayerWindow

LayerWindow::LayerWindow(QtBackend& backend, HWND hwnd) : backend_(backend), hwnd_(hwnd) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    owned_ = GetParent(hwnd) != nullptr;
    // An owned window (a dialog) stays above its owner. Not as a Qt child:
    // disabling the owner, as a modal dialog does, would disable it too.
    if (owned_) SetTransientOwner(this, GetParent(hwnd));
    // Nothing on a window without a menu bar says where its settings are:
    // a short hover tells how to open the system menu we show ourselves
    // (Alt+Space and the title-bar icon belong to the window manager).
    WindowView v;
    if (!owned_ && View(hwnd, v) && (v.style & WS_SYSMENU)) setToolTip(QString::fromUtf8(kSystemMenuHint));
    largeIcon_.setSingleShot(true);
    largeIcon_.setInterval(kLargeIconDelayMs);
    QObject::connect(&largeIcon_, &QTimer::timeout, this, [this] {
        if (writeIcon()) xcb_flush(X11Connection());
    });
}

LayerWindow::~LayerWindow() {
    releaseDirect();
    releaseShm();
}

QPoint LayerWindow::coreClientOrigin() const {
    WindowView v;
    if (!hwnd_ || !View(hwnd_, v)) return QPoint();
    NonClient nc = NonClientFor(v.style);
    return QPoint(v.x + nc.left, v.y + nc.top);
}

void LayerWindow::apply(unsigned changes) {
    WindowView v;
    if (!hwnd_ || !View(hwnd_, v)) return;
    ++applying_;
    if (changes & kChangeTitle) setWindowTitle(QString::fromUtf8(v.title.data(), qsizetype(v.title.size())));
    if (changes & kChangeIcon) applyIcon(v);
    if (changes & (kChangeSystemMenu | kChangeLimits | kChangeShowState)) applyFlags(v);
    if (changes & (kChangeLimits | kChangeGeometry)) applyLimits(v);
    if (changes & kChangeGeometry) {
        if (!isMinimized() && !isMaximized()) applyGeometry(v);
    }
    if (changes & kChangeEnabled) setEnabled(v.enabled);
    if (changes & kChangeShowState) {
        // A size or position set while hidden or minimised takes effect on
        // showing or restoring; before the window is mapped, so that the
        // window manager gets it with the first map request.
        if (v.show == ShowState::Normal) applyGeometry(v);
        applyShowState(v);
    }
    --applying_;
}

void LayerWindow::applyGeometry(const WindowView& v) {
    // Every position the core holds goes to the window manager, also one
    // the widget seems to have already: a new widget reports (0, 0) without
    // having asked for it, and a window Qt never moved is placed by the
    // window manager. The core's position is the frame's, as is move()'s.
    QPoint want(v.x, v.y);
    // Brought inside a work area: the core's position until it hears of it.
    if (movedInside_) {
        if (want == insideFrom_)
            want = placedAt_;
        else
            movedInside_ = false;
    }
    if (!placed_ || want != placedAt_ || pos() != want) {
        move(want);
        // The platform window, once made, takes the frame's position as a
        // position of the program's own (Qt leaves a window it thinks was
        // never moved to the window manager).
        if (QWindow* win = windowHandle()) win->setFramePosition(want);
        placed_ = true;
        placedAt_ = want;
    }
    if (size() != QSize(v.clientWidth, v.clientHeight)) resize(v.clientWidth, v.clientHeight);
}

void LayerWindow::applyFlags(const WindowView& v) {
    Qt::WindowFlags f = (owned_ ? Qt::Dialog : Qt::Window);
    if (v.style & WS_CAPTION) {
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (v.style & WS_SYSMENU) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (v.style & WS_MINIMIZEBOX) f |= Qt::WindowMinimizeButtonHint;
        bool resizable =
            (v.style & WS_THICKFRAME) && (v.minTrackWidth != v.maxTrackWidth || v.minTrackHeight != v.maxTrackHeight);
        if ((v.style & WS_MAXIMIZEBOX) && v.hasMaximizeItem && resizable) f |= Qt::WindowMaximizeButtonHint;
    } else {
        f |= Qt::FramelessWindowHint;
    }
    if (f == windowFlags()) return;
    // A window on the screen takes other buttons as it is: setWindowFlags
    // would unmap it and map it again, and the window manager would frame it
    // anew (a free-size panel that loses its maximise item right after its
    // first show would flash and pass through the corner of the screen).
    QWindow* win = windowHandle();
    if (win && isVisible() && (f & Qt::WindowType_Mask) == (windowFlags() & Qt::WindowType_Mask)) {
        overrideWindowFlags(f);
        win->setFlags(f);
        return;
    }
    bool wasVisible = isVisible();
    setWindowFlags(f);  // hides the window and makes a new platform window
    placed_ = false;
    if (wasVisible) applyShowState(v);
}

void LayerWindow::applyLimits(const WindowView& v) {
    NonClient nc = NonClientFor(v.style);
    int cw = std::max(0, v.clientWidth), ch = std::max(0, v.clientHeight);
    bool fixed =
        !(v.style & WS_THICKFRAME) || (v.minTrackWidth == v.maxTrackWidth && v.minTrackHeight == v.maxTrackHeight);
    const bool becameOther = fixed == resizable_;
    resizable_ = !fixed;
    if (fixed) {
        setFixedSize(cw, ch);
    } else {
        int minW = std::max(0, v.minTrackWidth - nc.width);
        int minH = std::max(0, v.minTrackHeight - nc.height);
        int maxW = v.maxTrackWidth > 0 ? std::max(0, v.maxTrackWidth - nc.width) : QWIDGETSIZE_MAX;
        int maxH = v.maxTrackHeight > 0 ? std::max(0, v.maxTrackHeight - nc.height) : QWIDGETSIZE_MAX;
        // The size the core holds always fits, so Qt never clamps it behind
        // the core's back.
        minW = std::min(minW, cw);
        minH = std::min(minH, ch);
        maxW = std::min(std::max(maxW, cw), QWIDGETSIZE_MAX);
        maxH = std::min(std::max(maxH, ch), QWIDGETSIZE_MAX);
        setMinimumSize(minW, minH);
        setMaximumSize(maxW, maxH);
    }
    // Some window managers (jwm) see a window on the screen become
    // resizable or fixed only when its functions are written again, after
    // the size hints that say so: nothing else of it shows.
    xcb_connection_t* c = X11Connection();
    const auto native = xcb_window_t(nativeWindow());
    if (becameOther && c && native && isVisible() && RenewMotifHints(c, native))
        qCDebug(lcWm, "\"%s\": %s now: its functions written again for the window manager",
                qUtf8Printable(windowTitle()), fixed ? "fixed" : "resizable");
}

void LayerWindow::applyShowState(const WindowView& v) {
    if (v.show != ShowState::Hidden) enterOwnPaint();
    switch (v.show) {
        case ShowState::Hidden:
            if (isVisible()) hide();
            break;
        case ShowState::Normal:
            if (isMinimized() || isMaximized()) {
                showNormal();
                awaitExpose();
                keepInsideSoon("once restored");  // the screens may have changed meanwhile
            } else if (!isVisible()) {
                // A dialog shown while its owner is disabled is modal: the
                // window manager keeps it above the owner and says so.
                if (owned_) {
                    HWND owner = GetParent(hwnd_);
                    setWindowModality(owner && !IsWindowEnabled(owner) ? Qt::WindowModal : Qt::NonModal);
                }
                // Made before mapping, so that the first map request carries
                // the position.
                winId();
                placed_ = false;
                applyGeometry(v);
                const NonClient nc = NonClientFor(v.style);
                placeInsideBeforeMap(QSize(v.clientWidth + nc.width, v.clientHeight + nc.height));
                setMapBackground();
                show();
                awaitExpose();
            }
            break;
        case ShowState::Minimized:
            if (!isMinimized() || !isVisible()) showMinimized();
            break;
        case ShowState::Maximized:
            if (!isMaximized() || !isVisible()) showMaximized();
            break;
    }
    if (isVisible() && writeIcon(false)) xcb_flush(X11Connection());
}

bool LayerWindow::event(QEvent* e) {
    const bool done = QWidget::event(e);
    // Qt gives each native window it makes for the widget the widget's
    // icon, none, which clears the property, and says so with this event
    // (before the window is mapped); so too when the application's icon
    // changes.
    if (e->type() == QEvent::WindowIconChange && ownIcon_) {
        iconOn_ = 0;
        writeIcon();
    }
    return done;
}

void LayerWindow::awaitExpose() {
    settling_ = true;
    settleTimer_.start();
}

namespace {

// Holds back the deletions Qt defers (deleteLater) while it lives and posts
// them again when it goes. A drawing may take in events from inside any
// handler of Qt's (a menu's chosen item that scrolls a dialog's bar, say):
// an event delivered there may close that menu, and its deletion would then
// run while the menu's handler is still on the stack.
class DeferredDeleteHold : public QObject {
public:
    DeferredDeleteHold() { QCoreApplication::instance()->installEventFilter(this); }
    ~DeferredDeleteHold() override {
        QCoreApplication::instance()->removeEventFilter(this);
        for (const QPointer<QObject>& o : held_)
            if (o) o->deleteLater();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::DeferredDelete) return false;
        held_.emplace_back(o);
        return true;
    }

private:
    std::vector<QPointer<QObject>> held_;
};

}  // namespace

void LayerWindow::settle() {
    // Right after a show or a restore the window is not on the screen until
    // the window manager has mapped it, and what it shows until then is
    // whatever was there; Qt repaints it when it sees the expose. A core that
    // draws in a busy loop (the end-of-session countdown) never lets Qt see
    // it: every drawing would be dropped, the rest stay garbage. So for a
    // moment after showing, each drawing first takes in what the window
    // system says, waiting for the first expose: no input, no timers, no
    // socket notifiers, so nothing else calls into the core meanwhile.
    QWindow* win = windowHandle();
    if (!win || settleTimer_.elapsed() > kSettleMs) {
        settling_ = false;
        return;
    }
    constexpr auto kOnly =
        QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers;
    backend_.beginNativeOnly();
    DeferredDeleteHold hold;
    inSettle_ = true;
    for (;;) {
        QCoreApplication::processEvents(kOnly);
        QCoreApplication::processEvents(kOnly);  // the repaint an expose posts
        if ((win->isExposed() && !isMinimized()) || !isVisible() || settleTimer_.elapsed() > kExposeWaitMs) break;
        QThread::usleep(200);  // the first frame waits for this expose
    }
    inSettle_ = false;
    backend_.endNativeOnly();
    if (settlePainted_.isEmpty()) return;
    if (const Way way = paintOwn(settlePainted_); way == Way::Direct) {
        noteFrame();
    } else {
        settlePainted_ = QRegion();
        leaveOwnPaint(way);
    }
}

void LayerWindow::presentNow(const RECT& rect) { presentPartsNow(rect, &rect, 1); }

void LayerWindow::presentPartsNow(const RECT& box, const RECT* parts, size_t count) {
    WindowDrawn(this, hwnd_);
    if (!settlePainted_.isEmpty()) settlePainted_ = QRegion();
    if (settling_) settle();
    if (!isVisible() || isMinimized()) return;
    QRect r(QPoint(box.left, box.top), QPoint(box.right - 1, box.bottom - 1));
    r &= this->rect();
    if (r.isEmpty()) return;
    // The expose just answered sent the surface as it is now.
    if (!settlePainted_.isEmpty() && (QRegion(r) - settlePainted_).isEmpty()) return;
    const Way way = putDirectParts(r, parts, count);
    if (way != paintWay_) noteWay(way, paintWay_);
    if (way == Way::Direct) return;
    repaint(r);  // paints and flushes synchronously, with or without an event loop
}

void LayerWindow::paintSurface(QPainter& p, const QRect& area) {
    int w = 0, h = 0;
    const uint32_t* px = hwnd_ ? SurfacePixels(hwnd_, &w, &h) : nullptr;
    QRect surface;
    if (px && w > 0 && h > 0) {
        surface = QRect(0, 0, w, h);
        QRect r = area & surface;
        if (!r.isEmpty()) {
            // On a scaled display each surface pixel becomes a block of
            // device pixels: nearest neighbour keeps the panel crisp.
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            // A band of rows at a time through a small image: Qt wants the
            // alpha byte set, and a copy of the whole surface would double
            // the memory of a large window.
            const int bandRows = std::max(1, std::min(r.height(), kBandPixels / r.width()));
            if (band_.width() < r.width() || band_.height() < bandRows)
                band_ = QImage(std::max(band_.width(), r.width()), std::max(band_.height(), bandRows),
                               QImage::Format_RGB32);
            for (int y0 = r.top(); y0 <= r.bottom(); y0 += bandRows) {
                const int n = std::min(bandRows, r.bottom() + 1 - y0);
                for (int y = 0; y < n; ++y) {
                    const uint32_t* src = px + size_t(y0 + y) * size_t(w) + size_t(r.left());
                    auto* dst = reinterpret_cast<uint32_t*>(band_.scanLine(y));
                    for (int x = 0; x < r.width(); ++x) dst[x] = 0xff000000u | src[x];
                }
                p.drawImage(QPoint(r.left(), y0), band_, QRect(0, 0, r.width(), n));
            }
        }
    }
    // Outside the surface (a size change the core has not caught up with).
    if (!surface.contains(area)) {
        QRegion rest = QRegion(area) - QRegion(surface);
        for (const QRect& r : rest) p.fillRect(r, Qt::white);
    }
}

void LayerWindow::paintEvent(QPaintEvent* e) {
    // A grab() or render() paints into a device of its own: Qt's painting.
    if (ownPaint_ && !redirected(nullptr) && !sharedPainter()) {
        // A window being mapped sees an expose or two (the server's, Qt's
        // own on the map): answered once, when it is on the screen.
        if (inSettle_) {
            settlePainted_ += e->region();
            return;
        }
        if (const Way way = paintOwn(e->region()); way != Way::Direct) return leaveOwnPaint(way);
    } else {
        if (!stale_.isNull() && e->rect().contains(stale_)) stale_ = QRect();
        QPainter p(this);
        paintSurface(p, e->rect());
    }
    noteFrame();
}

void LayerWindow::noteFrame() {
    // repaint() and exposes flush right after this returns; a queued call
    // runs once that is done. One call at most: a busy core may not let
    // Qt's queue run for a long time.
    if (g_traceFirstFrame && !firstFrameQueued_ && isWindow()) {
        firstFrameQueued_ = true;
        QMetaObject::invokeMethod(
            this, [] { NoteFirstFrame(); }, Qt::QueuedConnection);
    }
}

// After every piece of input handed to the core, wake() ends the wait of
// the core's loop, so that it looks at what the input changed at once.
void LayerWindow::sendMouse(QMouseEvent* e, bool down) {
    if (!hwnd_) return;
    UINT msg = 0;
    switch (e->button()) {
        case Qt::LeftButton: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case Qt::RightButton: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        case Qt::MiddleButton: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        default: return;
    }
    WPARAM keys = 0;
    Qt::MouseButtons b = e->buttons();
    if (b & Qt::LeftButton) keys |= MK_LBUTTON;
    if (b & Qt::RightButton) keys |= MK_RBUTTON;
    if (b & Qt::MiddleButton) keys |= MK_MBUTTON;
    if (e->modifiers() & Qt::ShiftModifier) keys |= kMkShift;
    if (e->modifiers() & Qt::ControlModifier) keys |= kMkControl;
    QPointF p = e->position();
    NativeMouse(hwnd_, msg, int(std::floor(p.x())), int(std::floor(p.y())), keys);
    backend_.wake();
    e->accept();
}

void LayerWindow::mousePressEvent(QMouseEvent* e) {
    // A click ends a keyboard move or resize where it is.
    if (movingByOwnKeys()) {
        endKeyboardMove(true);
        e->accept();
        return;
    }
    sendMouse(e, true);
}
void LayerWindow::mouseReleaseEvent(QMouseEvent* e) { sendMouse(e, false); }
// The window classes have no double-click style: the second press of a
// double click, which Qt delivers as a double-click event, is a press.
void LayerWindow::mouseDoubleClickEvent(QMouseEvent* e) { sendMouse(e, true); }

void LayerWindow::mouseMoveEvent(QMouseEvent* e) {
    if (!hwnd_) return;
    WPARAM keys = 0;
    if (e->buttons() & Qt::LeftButton) keys |= MK_LBUTTON;
    if (e->buttons() & Qt::RightButton) keys |= MK_RBUTTON;
    if (e->buttons() & Qt::MiddleButton) keys |= MK_MBUTTON;
    QPointF p = e->position();
    NativeMouse(hwnd_, WM_MOUSEMOVE, int(std::floor(p.x())), int(std::floor(p.y())), keys);
    backend_.wake();
}

void LayerWindow::sendKey(QKeyEvent* e, bool down) {
    // Keys typed before the open menu has the keyboard are the menu's.
    if (QMenu* m = backend_.systemMenu(); m && m->isVisible()) {
        QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text(), e->isAutoRepeat(), ushort(e->count()));
        QCoreApplication::sendEvent(m, &copy);
        e->accept();
        return;
    }
    if (ownMoveKey(e)) return;
    // The Menu key comes back as a keyboard context-menu event.
    if (!hwnd_ || e->key() == Qt::Key_Menu) {
        e->ignore();
        return;
    }
    UINT vk = VirtualKeyFor(e->key());
    if (!vk) {
        e->ignore();
        return;
    }
    bool alt = e->modifiers() & Qt::AltModifier;
    bool shift = (e->modifiers() & Qt::ShiftModifier) || e->key() == Qt::Key_Backtab;
    // F10 and everything typed with Alt are system keys.
    bool sys = alt || vk == VK_F10 || vk == VK_MENU;
    UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    NativeKey(hwnd_, msg, vk, shift);
    backend_.wake();
    e->accept();
}

// QWidget repaints all of a focusable widget when it gains or loses the
// focus; the surface does not depend on Qt's focus, and the core redraws
// what activation changes.
void LayerWindow::focusInEvent(QFocusEvent*) {}
void LayerWindow::focusOutEvent(QFocusEvent*) {}

void LayerWindow::keyPressEvent(QKeyEvent* e) { sendKey(e, true); }
void LayerWindow::keyReleaseEvent(QKeyEvent* e) { sendKey(e, false); }

void LayerWindow::contextMenuEvent(QContextMenuEvent* e) {
    // Mouse context menus are the right-button press, already sent.
    if (!hwnd_ || e->reason() != QContextMenuEvent::Keyboard) {
        e->ignore();
        return;
    }
    bool shift = e->modifiers() & Qt::ShiftModifier;
    NativeKey(hwnd_, WM_KEYDOWN, VK_APPS, shift);
    if (hwnd_) NativeKey(hwnd_, WM_KEYUP, VK_APPS, shift);
    backend_.wake();
    e->accept();
}

bool LayerWindow::focusNextPrevChild(bool) {
    // Tab belongs to the window procedure, not to Qt's focus chain.
    return false;
}

void LayerWindow::closeEvent(QCloseEvent* e) {
    // The core decides: WM_CLOSE, whose default handling destroys the window.
    e->ignore();
    if (hwnd_) NativeClose(hwnd_);
    backend_.wake();
}

void LayerWindow::syncLater() {
    // While the core is inside a drawing call, nothing may call into it:
    // look again once Qt's own loop runs (timers do not run before).
    if (syncQueued_) return;
    syncQueued_ = true;
    QTimer::singleShot(1, this, [this] {
        syncQueued_ = false;
        if (!hwnd_) return;
        if (backend_.nativeOnly()) return syncLater();
        QMoveEvent mv(pos(), pos());
        moveEvent(&mv);
        QResizeEvent rs(size(), size());
        resizeEvent(&rs);
        QEvent st(QEvent::WindowStateChange);
        changeEvent(&st);
        QEvent ac(QEvent::ActivationChange);
        changeEvent(&ac);
    });
}

void LayerWindow::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    if (backend_.nativeOnly()) return syncLater();
    if (applying_ || !hwnd_ || !isWindow() || isMinimized()) return;
    WindowView v;
    if (!View(hwnd_, v)) return;
    QPoint p = pos();  // the frame's top-left corner
    if (p == QPoint(v.x, v.y)) return;
    NativeMoved(hwnd_, p.x(), p.y());
    backend_.wake();
}

void LayerWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (backend_.nativeOnly()) return syncLater();
    if (applying_ || !hwnd_ || isMinimized()) return;
    WindowView v;
    if (!View(hwnd_, v)) return;
    QSize s = size();
    if (s == QSize(v.clientWidth, v.clientHeight)) return;
    NativeResized(hwnd_, s.width(), s.height());
    backend_.wake();
}

void LayerWindow::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (!hwnd_) return;
    if (backend_.nativeOnly() && (e->type() == QEvent::ActivationChange || e->type() == QEvent::WindowStateChange))
        return syncLater();
    if (e->type() == QEvent::ActivationChange) {
        bool active = isActiveWindow();
        if (!active) endKeyboardMove(true);
        bool coreActive = GetActiveWindow() == hwnd_;
        if (active == coreActive) return;
        NativeActivated(hwnd_, active);
        backend_.wake();
    } else if (e->type() == QEvent::WindowStateChange) {
        if (applying_ || !isVisible()) return;
        WindowView v;
        if (!View(hwnd_, v)) return;
        ShowState s = isMinimized() ? ShowState::Minimized : isMaximized() ? ShowState::Maximized : ShowState::Normal;
        if (s == v.show) return;
        // A window without a maximise box cannot be maximised, whatever the
        // window manager offers (some offer it to every resizable window):
        // it goes back to its size, and the core never hears of it.
        if (s == ShowState::Maximized && !((v.style & WS_MAXIMIZEBOX) && v.hasMaximizeItem)) {
            QTimer::singleShot(0, this, [this] {
                if (hwnd_ && isMaximized()) showNormal();
            });
            return;
        }
        NativeShowState(hwnd_, s);
        backend_.wake();
        if (s == ShowState::Normal) keepInsideSoon("once restored");
    }
}

}  // namespace layer::qt
