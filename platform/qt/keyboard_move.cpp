// SPDX-License-Identifier: MIT
// The system menu's 移動 and サイズ変更. Chosen from the menu the pointer is
// over the menu, not the window, so the window manager is asked for its
// keyboard move or resize. Most take the keyboard for it; a window manager
// that does not (fluxbox, which starts a move by the pointer instead and
// holds the pointer until a click), or none at all, leaves the keys to the
// window: then the arrow keys move or resize it here, as the platform's
// own keyboard move does, and what the window manager started is
// cancelled.
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

#include "platform/qt/diagnostics.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/x11_present.h"
#include "platform/qt/x11_wm.h"

namespace layer::qt {

namespace {

// Pixels an arrow key moves or resizes by; with Ctrl, one.
constexpr int kKeyStep = 8;
// How long a window manager has to take the keyboard before the keys are
// the window's for good (they are the window's meanwhile as well).
constexpr int kWmTakesKeyboardMs = 1000;

}  // namespace

struct LayerWindow::KeyboardMove final : public QAbstractNativeEventFilter {
    KeyboardMove(LayerWindow& w, bool resizing) : owner(w), size(resizing) {}
    ~KeyboardMove() override { stopFiltering(); }
    void stopFiltering() {
        if (filtering) QCoreApplication::instance()->removeNativeEventFilter(this);
        filtering = false;
    }
    // The window manager did not take the keyboard: whatever else it
    // started on the request goes.
    void cancelWms() {
        if (!asked || taken) return;
        asked = false;
        if (xcb_connection_t* c = X11Connection()) CancelMoveResize(c, window);
    }
    const char* what() const { return size ? "resize" : "move"; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (ending || !asked || type != "xcb_generic_event_t") return false;
        if (FocusLossOf(static_cast<const xcb_generic_event_t*>(message), window, since) == FocusLoss::ToGrab)
            owner.keyboardMoveTaken();
        return false;
    }

    LayerWindow& owner;
    const bool size;
    bool filtering = false;
    bool asked = false;  // the window manager, and it may still take the keyboard
    bool taken = false;  // it did
    bool ending = false;
    xcb_window_t window = 0;
    uint32_t since = 0;  // the request's sequence number
    QTimer deadline;
    QPoint startPos;
    QSize startSize;
};

void LayerWindow::KeyboardMoveDelete::operator()(KeyboardMove* m) const { delete m; }

bool LayerWindow::movingByOwnKeys() const { return keyMove_ && !keyMove_->ending; }

void LayerWindow::startKeyboardMoveResize(bool size) {
    if (!hwnd_ || !isVisible() || isMinimized() || isMaximized()) return;
    keyMove_.reset(new KeyboardMove(*this, size));
    KeyboardMove& m = *keyMove_;
    m.startPos = pos();
    m.startSize = this->size();
    // The keys come to the active window (the menu may have been the tray's).
    if (!isActiveWindow()) activateWindow();
    const QString title = windowTitle();
    xcb_connection_t* c = X11Connection();
    if (const auto native = xcb_window_t(nativeWindow()); c && native) {
        QCoreApplication::instance()->installNativeEventFilter(&m);
        m.filtering = true;
        m.window = native;
        m.since = AskKeyboardMoveResize(c, native, size);
        m.asked = m.since != 0;
        if (m.asked) {
            qCDebug(lcWm, "\"%s\": asked the window manager for a keyboard %s", qUtf8Printable(title), m.what());
            m.deadline.setSingleShot(true);
            QObject::connect(&m.deadline, &QTimer::timeout, this, [this, title] {
                if (!movingByOwnKeys()) return;
                // A grab from now on would be a late start of what is
                // cancelled here.
                keyMove_->cancelWms();
                keyMove_->stopFiltering();
                qCInfo(lcWm,
                       "\"%s\": no window manager took the keyboard for the %s in %d ms: the arrow keys %s the "
                       "window here (Return ends it, Escape goes back)",
                       qUtf8Printable(title), keyMove_->what(), kWmTakesKeyboardMs, keyMove_->size ? "resize" : "move");
            });
            m.deadline.start(kWmTakesKeyboardMs);
            return;
        }
        m.stopFiltering();
    }
    qCInfo(lcWm, "\"%s\": %s: the arrow keys %s the window here (Return ends it, Escape goes back)",
           qUtf8Printable(title), c ? "the window manager could not be asked" : "not on X11", size ? "resize" : "move");
}

void LayerWindow::keyboardMoveTaken() {
    if (!movingByOwnKeys()) return;
    qCInfo(lcWm, "\"%s\": the window manager took the keyboard for the %s", qUtf8Printable(windowTitle()),
           keyMove_->what());
    keyMove_->taken = true;
    endKeyboardMove(true);
}

void LayerWindow::endKeyboardMove(bool keep) {
    if (!movingByOwnKeys()) return;
    KeyboardMove& m = *keyMove_;
    m.ending = true;
    m.deadline.stop();
    m.cancelWms();
    if (!keep) {
        move(m.startPos);
        resize(m.startSize);
    }
    // Not from inside its own filter or timer.
    QTimer::singleShot(0, this, [this] {
        if (keyMove_ && keyMove_->ending) keyMove_.reset();
    });
}

bool LayerWindow::ownMoveKey(QKeyEvent* e) {
    if (!movingByOwnKeys()) return false;
    int dx = 0, dy = 0;
    const int step = (e->modifiers() & Qt::ControlModifier) ? 1 : kKeyStep;
    switch (e->key()) {
        case Qt::Key_Left: dx = -step; break;
        case Qt::Key_Right: dx = step; break;
        case Qt::Key_Up: dy = -step; break;
        case Qt::Key_Down: dy = step; break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape: break;
        // Held for a finer step.
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta: return false;
        default:
            // Any other key ends it where it is, and does what it does.
            if (e->type() == QEvent::KeyPress) endKeyboardMove(true);
            return false;
    }
    e->accept();
    if (e->type() != QEvent::KeyPress) return true;  // the release of one of its keys (or of the menu's Return)
    if (e->key() == Qt::Key_Escape) {
        endKeyboardMove(false);
    } else if (dx == 0 && dy == 0) {
        endKeyboardMove(true);
    } else if (keyMove_->size) {
        resize(size() + QSize(dx, dy));  // within the limits: Qt keeps them
    } else {
        move(pos() + QPoint(dx, dy));
    }
    return true;
}

}  // namespace layer::qt
