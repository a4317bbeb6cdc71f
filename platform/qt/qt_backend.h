// SPDX-License-Identifier: MIT
// The Qt Widgets backend of the layer: one LayerWindow per top-level window
// of the core, the system menu as a popup QMenu, a tray icon when the
// desktop has a tray, and wait()/wake() over Qt's event dispatcher, whose
// wait ends through a glib source of the layer's own (a precise Qt timer
// where the dispatcher is not glib's).
#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/core/backend.h"

struct _GSource;  // glib
class QPainter;
class QMenu;
class QSystemTrayIcon;
struct xcb_connection_t;

namespace layer::qt {

class QtBackend;
class ScaledPixels;

// Shows one top-level window of the core and turns its native events into
// core input. Its members are defined in layer_window.cpp, but for the direct
// put (x11_present.cpp) and the icon (x11_icon.cpp).
class LayerWindow : public QWidget {
    Q_OBJECT  // its own class name, for its accessible (accessibility.cpp)
        public : LayerWindow(QtBackend& backend, HWND hwnd);
    ~LayerWindow() override;

    HWND hwnd() const { return hwnd_; }
    // The core destroyed the window: no more calls into the core.
    void detach() { hwnd_ = nullptr; }

    // Brings the widget in line with the core's view of the window.
    void apply(unsigned changes);
    // Paints the given client rectangle from the surface at once.
    void presentNow(const RECT& rect);
    // The same for a box of which only parts changed.
    void presentPartsNow(const RECT& box, const RECT* parts, size_t count);
    // The client origin in screen coordinates as the core counts them.
    QPoint coreClientOrigin() const;
    // The window's icon (the tray shows it too), null without one. On X11
    // it need not be the widget's windowIcon(): see setIcon().
    const QIcon& icon() const { return icon_; }
    // A main window whose frame is not wholly inside a screen's work area
    // is moved the shortest way into one (work_area.cpp); when says when,
    // for the log.
    void keepInsideWorkArea(const char* when);
    // The same a moment from now (once a restored window is back).
    void keepInsideSoon(const char* when);
    // The system menu's 移動 and サイズ変更: asks the window manager for a
    // move or resize by the keyboard; where none takes the keyboard, the
    // arrow keys move or resize the window here (keyboard_move.cpp).
    void startKeyboardMoveResize(bool size);
    // Whether the arrow keys move or resize the window here now.
    bool movingByOwnKeys() const;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    QPaintEngine* paintEngine() const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    void applyFlags(const WindowView& v);
    void applyLimits(const WindowView& v);
    void applyShowState(const WindowView& v);
    void applyGeometry(const WindowView& v);
    void placeInsideBeforeMap(const QSize& frame);
    // Moves the frame, now at now, inside a work area if it is not.
    bool placeInside(const QRect& frame, const QPoint& now, const char* when);
    bool shownNormally() const;  // a main window on the screen, neither minimised nor maximised
    void applyIcon(const WindowView& v);
    void setIcon(const QImage& img);
    uintptr_t nativeWindow() const;
    bool writeIcon(bool largeNow = true);
    void awaitExpose();
    void settle();
    void syncLater();
    void sendMouse(QMouseEvent* e, bool down);
    void sendKey(QKeyEvent* e, bool down);
    // A key of the program's own keyboard move or resize: true when taken.
    bool ownMoveKey(QKeyEvent* e);
    // Ends the keyboard move or resize, going back where it began unless
    // keep; once control is back in the event loop.
    void endKeyboardMove(bool keep);
    void keyboardMoveTaken();
    // Draws the surface's pixels inside area, white outside the surface.
    void paintSurface(QPainter& p, const QRect& area);
    // How boxes reach the screen: the direct put, or Qt's painting and
    // why; then the direct put's own way, straight from the surface in
    // shared memory, through the shared ring or through the socket, and
    // why. Each is said once per window (quolbrix.present), and a box notes
    // its way only when it differs from the last box's: on the tick that
    // is one comparison.
    enum class Way : uint8_t {
        None,
        Direct,
        NotX11,
        NoNativeWindow,
        NotExposed,
        Scaled,
        PixelFormat,
        UnderChild,
        OutsideSurface,
        FromSurface,
        ThroughRing,
        EnlargedRing,
        SocketNoShm,
        SocketLargeBox,
        SocketWholeBox,
    };
    void noteWay(Way way, Way& last);
    static const char* wayText(Way way);
    // On X11: sends the surface's pixels of the parts inside box to the
    // window itself (Way::Direct), else says why it did not.
    Way putDirectParts(const QRect& box, const RECT* parts, size_t count);
    // why (when given) is set when there is none.
    uintptr_t directTarget(Way* why = nullptr);
    // On a scaled display: clipped_ (of a w x h surface) enlarged and put
    // into drawable; clipped_ holds device rectangles then.
    void putEnlarged(xcb_connection_t* c, uint32_t drawable, const uint32_t* px, int w, int h);
    // A rectangle of the surface in device pixels.
    QRect deviceRect(const QRect& r) const;
    bool childWidgetIn(const QRect& r) const;
    // Adds part & within to clipped_ unless that is empty.
    void clip(const QRect& part, const QRect& within);
    void sendClipped(const uint32_t* px, int w, int h, bool parted);
    // Puts clipped_ from the surface (w pixels a row) into a drawable of
    // the direct target through the socket.
    bool putFromSurface(xcb_connection_t* c, uint32_t drawable, const uint32_t* px, int w, int h);
    // With only: that part alone, px its top-left pixel.
    void putThroughSocket(xcb_connection_t* c, uint32_t drawable, const uint32_t* px, int w,
                          const QRect* only = nullptr);
    // The surface as the native window's background while it is first
    // mapped, and back to none.
    void setMapBackground();
    void dropMapBackground(bool windowGone = false);
    // Exposes and repaints answered with the direct put: no backing store.
    void enterOwnPaint();
    void leaveOwnPaint(Way why);
    // Puts the region from the surface, white outside it (Way::Direct);
    // else why the direct path cannot serve this window (now).
    Way paintOwn(const QRegion& region);
    void noteFrame();  // QUOLBRIX_TRACE_FIRST_FRAME
    void releaseDirect(bool windowGone = false);  // windowGone: the native window no longer exists
    // Boxes through a segment of shared memory (MIT-SHM) of segment bytes:
    // the parts copied into it (enlarged by scaled, device rectangles then)
    // and put from there; false when the server cannot share memory with us
    // or the box is over half the segment (the socket then takes them).
    bool putShm(xcb_connection_t* c, uint32_t window, const uint32_t* px, int stride, const QRect* parts, size_t count,
                size_t bytes, size_t segment, const ScaledPixels* scaled = nullptr);
    bool attachShm(xcb_connection_t* c, size_t size);
    bool takeFence(xcb_connection_t* c, bool wait);
    void releaseShm();

    QtBackend& backend_;
    HWND hwnd_;
    bool owned_ = false;  // has an owner window (a dialog)
    int applying_ = 0;  // > 0 while this widget carries out a core change
    bool settling_ = false;  // just shown or restored: drawing takes in native events first
    QElapsedTimer settleTimer_;
    bool syncQueued_ = false;
    bool placed_ = false;  // move() has been called once
    QPoint placedAt_;  // the frame position last asked for
    // The core's position replaced by one inside a work area, until the
    // core hears of that.
    bool movedInside_ = false;
    QPoint insideFrom_;
    bool resizable_ = false;  // as the size hints last said
    struct KeyboardMove;
    struct KeyboardMoveDelete {
        void operator()(KeyboardMove* m) const;  // keyboard_move.cpp, where it is complete
    };
    std::unique_ptr<KeyboardMove, KeyboardMoveDelete> keyMove_;
    const Image* iconSource_ = nullptr;
    size_t iconHash_ = 0;
    QIcon icon_;
    // On X11: the icon's picture, written as _NET_WM_ICON by the backend
    // (ownIcon_), and the native window that has it.
    bool ownIcon_ = false;
    QImage iconPicture_;
    uintptr_t iconOn_ = 0;
    uintptr_t iconAllOn_ = 0;  // the native window that has the large sizes too
    QTimer largeIcon_;  // a moment after a map: the large sizes
    QImage band_;  // a band of surface rows on their way to the screen, 0xffRRGGBB
    // The direct path's target: the native window it was set up for, its
    // graphics context, whether its pixel format takes the surface's
    // pixels as they are, and the part of the window Qt's backing store no
    // longer holds (repainted before the next expose).
    uintptr_t directWindow_ = 0;
    uint32_t directGc_ = 0;
    bool directUsable_ = false;
    std::unique_ptr<ScaledPixels> scaled_;  // at a device-pixel ratio other than 1
    bool ownPaint_ = false;
    bool saidOwnPaint_ = false;  // whether it paints its exposes itself, said once
    uint32_t mapBackground_ = 0;  // the pixmap the first map shows
    // The last box's ways (see Way) and those said so far, a bit each.
    Way paintWay_ = Way::None;
    Way sendWay_ = Way::None;
    uint32_t saidWays_ = 0;
    // What exposes answered while a present waited for the window to show.
    bool inSettle_ = false;
    QRegion settlePainted_;
    QRect stale_;
    QPointer<QWindow> filtered_;
    std::vector<struct iovec> pieces_;  // a PutImage request: its header and rows
    std::vector<QRect> clipped_;  // the parts being sent
    // The shared segment, used as a ring: bytes handed out so far (laps
    // included), those the server is known to have read, those the last
    // fence covers, and the fences out (request sequence, bytes covered).
    struct {
        uint32_t seg = 0;
        uint8_t* addr = nullptr;
        size_t size = 0;
        uint64_t written = 0, read = 0, fenced = 0;
        std::deque<std::pair<unsigned, uint64_t>> fences;
        std::vector<uint64_t> at;  // where each part of the box being put goes (laps included)
    } shm_;
    bool firstFrameQueued_ = false;  // QUOLBRIX_TRACE_FIRST_FRAME
};

class QtBackend : public Backend {
public:
    QtBackend();
    ~QtBackend() override;

    void windowCreated(HWND hwnd) override;
    void windowDestroyed(HWND hwnd) override;
    void windowChanged(HWND hwnd, unsigned changes) override;
    void present(HWND hwnd, const RECT& rect) override;
    void presentParts(HWND hwnd, const RECT& box, const RECT* parts, size_t count) override;
    void activate(HWND hwnd) override;
    void wait(int timeoutMs) override;
    void wake() override;
    void popupSystemMenu(HWND hwnd, POINT screen, MenuOpening how) override;
    void startSystemMove(HWND hwnd) override;
    void startSystemResize(HWND hwnd) override;
    int screenWidth() override;
    int screenHeight() override;

    LayerWindow* widgetFor(HWND hwnd) const;
    // The popup menu last opened, while it is open.
    QMenu* systemMenu() const;
    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* trayMenu() const { return trayMenu_; }
    // Whether a tray shows icons now (Qt's answer by default; tests set
    // their own).
    void setTrayCheck(std::function<bool()> check) { trayCheck_ = std::move(check); }
    // The tray icon's left click: restores a minimised main window, raises it.
    void restoreFromTray();
    // The same for a second start of the program (or anything else asking).
    void bringMainWindowBack();
    // The first window without an owner that has a system menu, or null.
    HWND mainWindow() const;

    // While a drawing call waits for its window to come on the screen, only
    // native events run, and widgets must not call into the core.
    void beginNativeOnly() { ++nativeOnly_; }
    void endNativeOnly() { --nativeOnly_; }
    bool nativeOnly() const { return nativeOnly_ > 0; }

private:
    void buildMenu(QMenu& menu, HWND hwnd);
    void popupAt(HWND hwnd, const QPoint& global, MenuOpening how);
    void makeTrayMenu();
    void watchForTray();
    void watchScreens();
    void updateTray();

    std::unordered_map<HWND, QPointer<LayerWindow>> windows_;
    std::vector<HWND> order_;  // creation order
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> woken_{false};
    std::atomic<uint64_t> wakes_{0};  // every wake(): ends every nested wait
    int depth_ = 0;  // nested waits
    // The innermost wait's end: a glib source of ours on Qt's glib
    // dispatcher, else a precise single-shot timer.
    void armEnd(Clock::time_point end, Clock::time_point now);
    _GSource* deadline_ = nullptr;
    QTimer timer_;
    Clock::time_point armed_{};
    QPointer<QMenu> menu_;
    // Single shot, no interval: the tray icon is made when the loop next runs
    // timers, after the window's first frame (drawing calls waiting for a
    // window to come on the screen run no timers).
    QTimer trayTimer_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    HWND trayWindow_ = nullptr;
    std::function<bool()> trayCheck_;
    bool watchingForTray_ = false;
    bool saidNoTrayWatch_ = false;
    int nativeOnly_ = 0;
    QTimer screensTimer_;  // main windows kept inside the work areas
};

// How long a drawing call waits at most for a window just shown or restored
// to be on the screen, and how long after showing drawing calls take in the
// window system's events.
inline constexpr int kExposeWaitMs = 500;
inline constexpr int kSettleMs = 1500;
// How long after the screens or their work areas changed main windows are
// brought inside them.
inline constexpr int kScreensSettleMs = 200;
// How long after its map a main window gets its icon's large sizes.
inline constexpr int kLargeIconDelayMs = 250;

// The tooltip of a window whose system menu the layer shows (UTF-8).
inline constexpr char kSystemMenuHint[] = "設定メニュー: F10 / Shift+F10 / メニューキー / 中ボタンのクリック";

// The installed Qt backend, or null before Start().
QtBackend* CurrentQtBackend();

// The sizes of a window icon: those the desktop files install.
inline constexpr int kWindowIconSizes[] = {16, 32, 48, 64, 128, 256};
// img scaled to width x height as Qt's FastTransformation does it (the
// same pixels), without a painter; ARGB32.
QImage ScaledByNearest(const QImage& img, int width, int height);
// The window icon made from the class icon's picture, in every size above
// up to upTo.
// The pictures are made when asked for.
QIcon WindowIconFrom(const QImage& img, int upTo = kWindowIconSizes[std::size(kWindowIconSizes) - 1]);
// The same icon holding all its pictures.
QIcon WindowIconWithPictures(const QImage& img, int upTo = kWindowIconSizes[std::size(kWindowIconSizes) - 1]);

// Keeps a top-level widget above the widget of an owner window, without
// making it a Qt child (which would share the owner's enabled state).
void SetTransientOwner(QWidget* widget, HWND owner);

}  // namespace layer::qt
