// SPDX-License-Identifier: MIT
#include "platform/qt/qt_backend.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <glib.h>

#include <algorithm>

#include "platform/qt/diagnostics.h"
#include "platform/qt/keys.h"
#include "platform/qt/x11_icon.h"
#include "platform/qt/x11_present.h"

namespace layer::qt {

namespace {

QtBackend* g_backend = nullptr;

// Qt's own painting on X11 (dialogs, scaled displays, boxes under child
// widgets) sends its pictures inside the request, not through shared
// memory: Qt's backing store waits for a server round trip before it paints
// again over pixels it put through a segment, and the small boxes it paints
// cost less sent whole. The direct put, which carries the panel's ticks,
// has shared memory of its own without that wait (x11_present.cpp). Set
// before the application connects to the display; a value the user set is
// kept. True when the layer set it.
const bool g_layerSetNoMitShm = [] {
    if (qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) return false;
    qputenv("QT_XCB_NO_MITSHM", "1");
    return true;
}();

}  // namespace

QtBackend* CurrentQtBackend() { return g_backend; }

void SetTransientOwner(QWidget* widget, HWND owner) {
    QWidget* o = owner && g_backend ? g_backend->widgetFor(owner) : nullptr;
    if (!widget || !o) return;
    widget->winId();  // the platform windows must exist to be linked
    o->winId();
    if (widget->windowHandle() && o->windowHandle()) widget->windowHandle()->setTransientParent(o->windowHandle());
}

// ---------------------------------------------------------------- the wait's end

namespace {

// On Qt's glib dispatcher a wait ends through a source of its own that is
// ready once its time has come: arming it is writing its due time, where
// Qt's precise timer would be registered, turned into a timer event and
// unregistered again on every tick.
struct DeadlineSource {
    GSource base;
    int64_t due;  // steady clock, ns; negative: none
};

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

gboolean DeadlinePrepare(GSource* source, gint* timeout) {
    const int64_t due = reinterpret_cast<DeadlineSource*>(source)->due;
    if (due < 0) {
        *timeout = -1;
        return FALSE;
    }
    const int64_t left = due - SteadyNs();
    if (left <= 0) {
        *timeout = 0;
        return TRUE;
    }
    // glib's poll takes whole milliseconds: rounded up, never early.
    *timeout = static_cast<gint>(std::min<int64_t>((left + 999999) / 1000000, G_MAXINT));
    return FALSE;
}

gboolean DeadlineCheck(GSource* source) {
    const int64_t due = reinterpret_cast<DeadlineSource*>(source)->due;
    return due >= 0 && SteadyNs() >= due;
}

gboolean DeadlineDispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<DeadlineSource*>(source)->due = -1;
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_deadlineFuncs = {DeadlinePrepare, DeadlineCheck, DeadlineDispatch, nullptr, nullptr, nullptr};

}  // namespace

// ---------------------------------------------------------------- QtBackend

QtBackend::QtBackend() {
    g_backend = this;
    if (xcb_connection_t* c = X11Connection()) {
        SharedSurfaces().setConnection(c);
        SetSurfaceMemory(&SharedSurfaces());
        AskIconAtom(c);
        if (g_layerSetNoMitShm)
            qCDebug(lcPresent, "Qt's own painting goes without MIT-SHM: the layer set QT_XCB_NO_MITSHM");
        else
            qCInfo(lcPresent, "Qt's own painting goes without MIT-SHM: QT_XCB_NO_MITSHM is set (\"%s\")",
                   qgetenv("QT_XCB_NO_MITSHM").constData());
    } else {
        qCInfo(lcPresent,
               "not on X11 (the \"%s\" platform): Qt paints every window, without the direct put "
               "or shared memory",
               qUtf8Printable(QGuiApplication::platformName()));
    }
    // Where Qt iterates a glib context on this thread (the one it made the
    // thread's default), a wait ends through the deadline source.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && dispatcher->inherits("QEventDispatcherGlib")) {
        GMainContext* context = g_main_context_ref_thread_default();
        deadline_ = g_source_new(&g_deadlineFuncs, sizeof(DeadlineSource));
        reinterpret_cast<DeadlineSource*>(deadline_)->due = -1;
        g_source_attach(deadline_, context);
        g_main_context_unref(context);
        qCInfo(lcWait, "a wait ends through a glib source of the layer's own");
    } else {
        qCInfo(lcWait, "a wait ends through a precise Qt timer: the event dispatcher is %s, not glib's",
               dispatcher ? dispatcher->metaObject()->className() : "not there yet");
    }
    // Elsewhere its timeout event is what ends a wait; nothing needs to be
    // connected.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    // The tray icon is made once the loop runs: making it (and Qt's look
    // for a tray on the session bus) would hold up the first frame.
    trayTimer_.setSingleShot(true);
    trayTimer_.setInterval(0);
    QObject::connect(&trayTimer_, &QTimer::timeout, [this] { updateTray(); });
    if (qGuiApp) watchScreens();
}

QtBackend::~QtBackend() {
    if (deadline_) {
        g_source_destroy(deadline_);
        g_source_unref(deadline_);
    }
    // Surfaces left then stay where they are; the connection may go with
    // the application.
    if (CurrentSurfaceMemory() == &SharedSurfaces()) SetSurfaceMemory(nullptr);
    SharedSurfaces().setConnection(nullptr);
    if (menu_) delete menu_.data();
    delete tray_;
    delete trayMenu_;
    // Children first: an owned window's widget is a Qt child of its owner's.
    std::vector<QPointer<LayerWindow>> all;
    for (HWND h : order_) all.emplace_back(windows_[h]);
    windows_.clear();
    order_.clear();
    for (auto it = all.rbegin(); it != all.rend(); ++it) delete it->data();
    if (g_backend == this) g_backend = nullptr;
}

LayerWindow* QtBackend::widgetFor(HWND hwnd) const {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second.data();
}

QMenu* QtBackend::systemMenu() const { return menu_ && menu_->isVisible() ? menu_.data() : nullptr; }

void QtBackend::windowCreated(HWND hwnd) {
    if (windows_.count(hwnd)) return;
    auto* w = new LayerWindow(*this, hwnd);
    windows_[hwnd] = w;
    order_.push_back(hwnd);
    w->apply(~0u);
    if (tray_)
        updateTray();
    else
        trayTimer_.start();
}

void QtBackend::windowDestroyed(HWND hwnd) {
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    LayerWindow* w = it->second.data();
    windows_.erase(it);
    order_.erase(std::remove(order_.begin(), order_.end(), hwnd), order_.end());
    if (trayWindow_ == hwnd) updateTray();
    if (!w) return;
    if (menu_ && menu_->parent() == w) menu_->close();
    w->detach();
    w->hide();
    // The core may destroy a window from inside an event handler of this
    // widget or of one of its children: delete it once control is back in
    // the event loop.
    w->deleteLater();
}

void QtBackend::windowChanged(HWND hwnd, unsigned changes) {
    if (LayerWindow* w = widgetFor(hwnd)) w->apply(changes);
    if (hwnd == trayWindow_ && (changes & (kChangeIcon | kChangeTitle))) updateTray();
}

void QtBackend::present(HWND hwnd, const RECT& rect) {
    if (LayerWindow* w = widgetFor(hwnd)) w->presentNow(rect);
}

void QtBackend::presentParts(HWND hwnd, const RECT& box, const RECT* parts, size_t count) {
    if (LayerWindow* w = widgetFor(hwnd)) w->presentPartsNow(box, parts, count);
}

void QtBackend::activate(HWND hwnd) {
    LayerWindow* w = widgetFor(hwnd);
    if (!w || !w->isVisible()) return;
    w->raise();
    w->activateWindow();
}

// The innermost wait's end, armed once per end.
void QtBackend::armEnd(Clock::time_point end, Clock::time_point now) {
    if (deadline_) {
        auto* d = reinterpret_cast<DeadlineSource*>(deadline_);
        if (d->due < 0 || armed_ != end) {
            d->due = std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count();
            armed_ = end;
        }
    } else if (!timer_.isActive() || armed_ != end) {
        timer_.start(std::chrono::ceil<std::chrono::milliseconds>(end - now));
        armed_ = end;
    }
}

// One end kept (armEnd) and Qt's dispatcher waiting for the next event: a
// tick costs one wake-up, no event loop object and no extra interrupt.
void QtBackend::wait(int timeoutMs) {
    if (woken_.exchange(false) || timeoutMs == 0) {
        // Still take in what the toolkit has, so that native input is never
        // starved by a core that always has work.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        woken_ = false;
        return;
    }
    const uint64_t wakes = wakes_.load();
    const Clock::time_point end =
        timeoutMs > 0 ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point::max();
    // Outside every wait no handler of Qt's is running: widgets of windows
    // destroyed there (deleteLater) go now, as a nested event loop would
    // take them.
    if (++depth_ == 1) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    while (wakes_.load() == wakes) {
        if (timeoutMs > 0) {
            const Clock::time_point now = Clock::now();
            if (now >= end) break;
            armEnd(end, now);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    --depth_;
    woken_ = false;
}

void QtBackend::wake() {
    woken_ = true;
    // Every nested wait ends: the core loop of each level looks at its queue.
    ++wakes_;
    // On the GUI thread the dispatcher returns once the handler that woke
    // it is done; from another thread it must be interrupted.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread()))
            d->wakeUp();
}

void QtBackend::buildMenu(QMenu& menu, HWND hwnd) {
    // A disabled window (its modal dialog is open) takes no commands: the tray
    // could otherwise close it under the dialog or open a second dialog.
    const bool usable = IsWindowEnabled(hwnd);
    for (const MenuItemInfo& item : SystemMenuItems(hwnd)) {
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(QString::fromUtf8(item.text.data(), qsizetype(item.text.size())));
        a->setEnabled(usable && !item.grayed);
        UINT id = item.id;
        QObject::connect(a, &QAction::triggered, a, [this, hwnd, id] {
            if (!IsWindow(hwnd) || !IsWindowEnabled(hwnd)) return;
            PostMessageA(hwnd, WM_SYSCOMMAND, WPARAM(id), 0);
            wake();
        });
    }
}

namespace {

QAction* FirstUsableAction(QMenu* menu) {
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->isEnabled() && a->isVisible()) return a;
    return nullptr;
}

// The menu-bar mode of F10: the menu is up with nothing highlighted, and
// Return goes to the first item (as Down does) instead of choosing nothing.
class MenuBarMode : public QObject {
public:
    explicit MenuBarMode(QMenu* menu) : QObject(menu), menu_(menu) { menu->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || menu_->activeAction()) return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        if (QAction* a = FirstUsableAction(menu_)) menu_->setActiveAction(a);
        return true;
    }

private:
    QMenu* menu_;
};

}  // namespace

void QtBackend::popupAt(HWND hwnd, const QPoint& global, MenuOpening how) {
    if (menu_) {
        menu_->close();
        menu_->deleteLater();
    }
    if (!IsWindow(hwnd)) return;
    auto* m = new QMenu(widgetFor(hwnd));
    m->setAttribute(Qt::WA_DeleteOnClose);
    buildMenu(*m, hwnd);
    menu_ = m;
    m->popup(global);
    // Opened from the keyboard, the platform's menu starts on its first item.
    if (how == MenuOpening::Keyboard) {
        if (QAction* a = FirstUsableAction(m)) m->setActiveAction(a);
    } else if (how == MenuOpening::MenuBar) {
        new MenuBarMode(m);
    }
}

void QtBackend::popupSystemMenu(HWND hwnd, POINT screen, MenuOpening how) {
    QPoint global(screen.x, screen.y);
    // The core counts screen positions from its own frame metrics; place the
    // menu relative to where the client area really is.
    if (LayerWindow* w = widgetFor(hwnd); w && w->isVisible()) global = w->mapToGlobal(global - w->coreClientOrigin());
    popupAt(hwnd, global, how);
    // Keys typed right after the one that opened the menu are already in the
    // core's queue, where no one would read them: they go to the menu, in
    // order, once it is up.
    if (!menu_) return;
    for (const QueuedKey& k : TakeQueuedKeys(hwnd)) {
        const int key = QtKeyFor(k.vk);
        if (!key || key == Qt::Key_F10) continue;
        QCoreApplication::postEvent(menu_.data(),
                                    new QKeyEvent(k.down ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier));
    }
}

// Only the system menu asks for these, and its pointer is over the menu,
// not the window: a move or resize by the keyboard.
void QtBackend::startSystemMove(HWND hwnd) {
    if (LayerWindow* w = widgetFor(hwnd)) w->startKeyboardMoveResize(false);
}

void QtBackend::startSystemResize(HWND hwnd) {
    if (LayerWindow* w = widgetFor(hwnd)) w->startKeyboardMoveResize(true);
}

void QtBackend::watchScreens() {
    // A short while after the screens or their work areas change: the
    // window manager moves windows of a screen that went, and a dock
    // that comes sets its struts.
    screensTimer_.setSingleShot(true);
    screensTimer_.setInterval(kScreensSettleMs);
    QObject::connect(&screensTimer_, &QTimer::timeout, [this] {
        for (HWND h : order_)
            if (LayerWindow* w = widgetFor(h)) w->keepInsideWorkArea("after the screens changed");
    });
    auto watch = [this](QScreen* s) {
        QObject::connect(s, &QScreen::geometryChanged, &screensTimer_, qOverload<>(&QTimer::start));
        QObject::connect(s, &QScreen::availableGeometryChanged, &screensTimer_, qOverload<>(&QTimer::start));
    };
    for (QScreen* s : QGuiApplication::screens()) watch(s);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, &screensTimer_, [this, watch](QScreen* s) {
        watch(s);
        screensTimer_.start();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, &screensTimer_, qOverload<>(&QTimer::start));
}

int QtBackend::screenWidth() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : Backend::screenWidth();
}

int QtBackend::screenHeight() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : Backend::screenHeight();
}

HWND QtBackend::mainWindow() const {
    // The first window without an owner that has a system menu: the
    // gadget's main window, for which the tray stands.
    for (HWND h : order_) {
        WindowView v;
        if (!GetParent(h) && View(h, v) && (v.style & WS_SYSMENU)) return h;
    }
    return nullptr;
}

void QtBackend::bringMainWindowBack() {
    HWND h = mainWindow();
    if (!h || !IsWindow(h)) return;
    // A minimised panel has no restore item in its system menu, and without
    // a task bar nothing else brings it back.
    if (IsIconic(h))
        ShowWindow(h, SW_RESTORE);
    else if (!IsWindowVisible(h))
        ShowWindow(h, SW_SHOW);
    // While a modal dialog runs, the dialog is what comes to the front.
    HWND front = h;
    if (!IsWindowEnabled(h))
        for (HWND o : order_)
            if (GetParent(o) == h && IsWindowVisible(o) && IsWindowEnabled(o)) front = o;
    if (GetActiveWindow() != front)
        SetActiveWindow(front);
    else
        activate(front);
    if (LayerWindow* w = widgetFor(front); w && w->isVisible()) {
        w->raise();
        w->activateWindow();
    }
    wake();
}

void QtBackend::restoreFromTray() { bringMainWindowBack(); }

void QtBackend::watchForTray() {
    if (watchingForTray_) return;
    // Qt's X11 integration (its native interface object) tells of a tray
    // that comes or goes; no other platform docks an icon later.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    QObject* native = x11 ? dynamic_cast<QObject*>(x11) : nullptr;
    if (!native || native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") < 0) {
        if (!saidNoTrayWatch_)
            qCInfo(lcTray, "a tray that comes later is not noticed: %s",
                   native ? "Qt's X11 integration does not tell of one" : "not on X11");
        saidNoTrayWatch_ = true;
        return;
    }
    watchingForTray_ = true;
    qCInfo(lcTray, "no tray now: the icon waits for one to come");
    QObject::connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), &trayTimer_, SLOT(start()));
}

void QtBackend::makeTrayMenu() {
    trayMenu_ = new QMenu();
    QObject::connect(trayMenu_, &QMenu::aboutToShow, trayMenu_, [this] {
        trayMenu_->clear();
        if (trayWindow_) buildMenu(*trayMenu_, trayWindow_);
    });
    if (tray_) tray_->setContextMenu(trayMenu_);
}

void QtBackend::updateTray() {
    // The tray stands for the gadget's main window.
    HWND main = mainWindow();
    if (!main) {
        delete tray_;
        tray_ = nullptr;
        delete trayMenu_;
        trayMenu_ = nullptr;
        trayWindow_ = nullptr;
        return;
    }
    if (!tray_) {
        // The icon and its menu bring in a good part of Qt's widget code
        // and its memory. With no tray to show them they wait, as Qt's own
        // icon would wait for a tray of the X11 kind: its integration says
        // when one comes.
        const bool trayThere = trayCheck_ ? trayCheck_() : QSystemTrayIcon::isSystemTrayAvailable();
        if (!trayThere) {
            watchForTray();
            trayWindow_ = nullptr;
            return;
        }
        tray_ = new QSystemTrayIcon();
        qCInfo(lcTray, "a tray is there: the icon is shown");
        makeTrayMenu();
        QObject::connect(tray_, &QSystemTrayIcon::activated, tray_, [this](QSystemTrayIcon::ActivationReason r) {
            if (!trayWindow_) return;
            if (r == QSystemTrayIcon::Trigger)
                restoreFromTray();
            else if (r == QSystemTrayIcon::MiddleClick)
                popupAt(trayWindow_, QCursor::pos(), MenuOpening::Pointer);
        });
    }
    trayWindow_ = main;
    WindowView v;
    View(main, v);
    LayerWindow* w = widgetFor(main);
    QIcon icon = w ? w->icon() : QIcon();
    if (icon.isNull()) icon = QApplication::windowIcon();
    tray_->setIcon(icon);
    tray_->setToolTip(QString::fromUtf8(v.title.data(), qsizetype(v.title.size())));
    tray_->show();
}

}  // namespace layer::qt
