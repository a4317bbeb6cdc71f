// SPDX-License-Identifier: MIT
#include "platform/qt/work_area.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <limits>

#include "platform/qt/diagnostics.h"
#include "platform/qt/qt_backend.h"

namespace layer::qt {

namespace {

// The place of a side of length `length` at `at` within [from, from + room).
int Within(int at, int length, int from, int room) {
    if (length > room) return from;
    return std::clamp(at, from, from + room - length);
}

}  // namespace

QPoint PlaceInside(const QRect& frame, const std::vector<QRect>& areas) {
    QPoint best = frame.topLeft();
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const QRect& a : areas) {
        if (a.isEmpty()) continue;
        const QPoint to(Within(frame.x(), frame.width(), a.x(), a.width()),
                        Within(frame.y(), frame.height(), a.y(), a.height()));
        const long long dx = to.x() - frame.x(), dy = to.y() - frame.y();
        const long long distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = to;
        }
    }
    return best;
}

std::vector<QRect> WorkAreas(const QScreen* screen) {
    std::vector<QRect> out;
    const QList<QScreen*> screens = screen ? screen->virtualSiblings() : QGuiApplication::screens();
    for (const QScreen* s : screens) out.push_back(s->availableGeometry());
    return out;
}

// ---------------------------------------------------------------- LayerWindow

namespace {

// Calls back once, after the window's first expose: the window manager has
// framed and placed it by then.
class ExposeWatch : public QObject {
public:
    ExposeWatch(QWindow* win, std::function<void()> then) : QObject(win), then_(std::move(then)) {
        win->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Expose && then_ && static_cast<QWindow*>(o)->isExposed()) {
            QTimer::singleShot(0, parent(), std::move(then_));
            then_ = nullptr;
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> then_;
};

}  // namespace

// Before the first map the window manager's frame is not known: the
// layer's own stands in for it. Once shown, the place is worked out again
// from the same position with the frame the window manager gave it.
void LayerWindow::placeInsideBeforeMap(const QSize& frame) {
    if (owned_) return;  // a dialog goes where its owner puts it
    const QPoint from = placedAt_;
    const bool moved = placeInside(QRect(from, frame), from, "at its map");
    QWindow* win = windowHandle();
    if (!win) return;
    new ExposeWatch(win, [this, from, moved] {
        QWindow* w = windowHandle();
        if (!shownNormally() || !w) return;
        QRect frame = w->frameGeometry();
        const QPoint now = frame.topLeft();
        if (moved) frame.moveTopLeft(from);
        placeInside(frame, now, "once shown");
    });
}

bool LayerWindow::shownNormally() const {
    return !owned_ && hwnd_ && windowHandle() && isVisible() && !isMinimized() && !isMaximized() && !isFullScreen();
}

void LayerWindow::keepInsideWorkArea(const char* when) {
    if (!shownNormally()) return;
    const QRect frame = windowHandle()->frameGeometry();
    placeInside(frame, frame.topLeft(), when);
}

void LayerWindow::keepInsideSoon(const char* when) {
    QTimer::singleShot(kScreensSettleMs, this, [this, when] { keepInsideWorkArea(when); });
}

bool LayerWindow::placeInside(const QRect& frame, const QPoint& now, const char* when) {
    QWindow* win = windowHandle();
    const QPoint to = PlaceInside(frame, WorkAreas(win ? win->screen() : nullptr));
    if (to == now) return false;
    qCInfo(lcWm, "\"%s\" %s: the frame at (%d, %d), %d x %d, is not inside a screen's work area: moved to (%d, %d)",
           qUtf8Printable(windowTitle()), when, frame.x(), frame.y(), frame.width(), frame.height(), to.x(), to.y());
    // Until the core hears of it, a position it gives again is this one.
    WindowView v;
    if (hwnd_ && View(hwnd_, v)) {
        insideFrom_ = QPoint(v.x, v.y);
        movedInside_ = true;
    }
    ++applying_;
    move(to);
    if (win) win->setFramePosition(to);
    --applying_;
    placed_ = true;
    placedAt_ = to;
    syncLater();
    return true;
}

}  // namespace layer::qt
