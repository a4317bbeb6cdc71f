// SPDX-License-Identifier: MIT
#include "platform/desktop/session_service.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/desktop/diagnostics.h"
#include "platform/desktop/system_bus.h"

namespace layer {

namespace {

const char kLogindService[] = "org.freedesktop.login1";
const char kLogindPath[] = "/org/freedesktop/login1";
const char kLogindManager[] = "org.freedesktop.login1.Manager";
const char kWho[] = "Quolbrix for Windows";
const char kWhy[] = "終了前のカウントダウンを表示しています";
// logind answers at once; a bus that stopped after it greeted us must not
// hold the GUI thread for longer.
constexpr int kLogindTimeoutMs = 1000;

// The self-pipe: the handler only writes the signal's number.
int gSignalPipe[2] = {-1, -1};
struct sigaction gOldTerm, gOldInt;

void OnSignal(int sig) {
    int saved = errno;
    if (sig == SIGINT) {
        // A second Ctrl+C ends the program even if the first is not handled.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGINT, &dfl, nullptr);
    }
    unsigned char b = static_cast<unsigned char>(sig);
    if (gSignalPipe[0] >= 0) (void)!::write(gSignalPipe[0], &b, 1);
    errno = saved;
}

}  // namespace

// Without the lock a shutdown logind announces still reaches the windows,
// but logind does not wait for them.
int TakeLogindShutdownLock() {
    if (!systembus::Usable()) {
        qCDebug(lcServices, "logind: the system bus does not answer: no shutdown lock");
        return -1;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCDebug(lcServices, "logind: no system bus (%s): no shutdown lock", qUtf8Printable(bus.lastError().message()));
        return -1;
    }
    QDBusMessage msg = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, "Inhibit");
    msg << QStringLiteral("shutdown") << QString::fromUtf8(kWho) << QString::fromUtf8(kWhy) << QStringLiteral("delay");
    QDBusMessage reply = bus.call(msg, QDBus::Block, kLogindTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCInfo(lcServices, "logind: Inhibit failed (%s: %s): a shutdown does not wait for the windows",
               qUtf8Printable(reply.errorName()), qUtf8Printable(reply.errorMessage()));
        return -1;
    }
    QDBusUnixFileDescriptor fd = reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
    if (!fd.isValid()) {
        qCInfo(lcServices, "logind: Inhibit answered without a descriptor: a shutdown does not wait for the windows");
        return -1;
    }
    const int kept = ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (kept < 0)
        qCInfo(lcServices, "logind: the shutdown lock could not be kept (%s): a shutdown does not wait for the windows",
               std::strerror(errno));
    return kept;
}

DesktopSessionService::DesktopSessionService(Hooks hooks) : hooks_(std::move(hooks)) {}

DesktopSessionService::~DesktopSessionService() {
    if (signalsCaught_) {
        sigaction(SIGTERM, &gOldTerm, nullptr);
        sigaction(SIGINT, &gOldInt, nullptr);
        delete notifier_;
        ::close(gSignalPipe[0]);
        ::close(gSignalPipe[1]);
        gSignalPipe[0] = gSignalPipe[1] = -1;
    }
    releaseLock();
}

void DesktopSessionService::listenToLogind() {
    if (listening_) return;
    listening_ = true;
    takeLock();
    if (!systembus::Usable()) {
        qCInfo(lcServices,
               "logind: the system bus does not answer: a shutdown is heard only as the SIGTERM that follows it");
        return;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCInfo(lcServices, "logind: no system bus: a shutdown is heard only as the SIGTERM that follows it");
        return;
    }
    if (!bus.connect(kLogindService, kLogindPath, kLogindManager, "PrepareForShutdown", this,
                     SLOT(onPrepareForShutdown(bool))))
        qCInfo(lcServices,
               "logind: PrepareForShutdown not heard (%s): a shutdown is heard only as the SIGTERM "
               "that follows it",
               qUtf8Printable(bus.lastError().message()));
}

void DesktopSessionService::start(bool logind, bool catchSignals) {
    if (logind) listenToLogind();
    // Session management reaches the application only on X11 (XSMP).
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        qCInfo(lcServices, "session manager: not a GUI application, a logout is not heard");
    else if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("SESSION_MANAGER"))
        qCInfo(lcServices, "session manager: none to talk to (%s): a logout is heard only as SIGTERM",
               QGuiApplication::platformName() != QLatin1String("xcb") ? "not on X11" : "SESSION_MANAGER is not set");
    else
        managed_ = true;
    if (app) {
        // A save of the session (a checkpoint) comes as commitDataRequest
        // too: the session goes on after it, and so does the program. Only
        // the manager's Die after a save for a shutdown ends it.
        connect(
            app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& m) { onCommitData(m); },
            Qt::DirectConnection);
        if (managed_) app->installEventFilter(this);
        // A restored session would start the program without the launcher,
        // away from its data folder; the desktop's autostart is the way.
        connect(
            app, &QGuiApplication::saveStateRequest, this,
            [](QSessionManager& m) { m.setRestartHint(QSessionManager::RestartNever); }, Qt::DirectConnection);
    }
    if (catchSignals && gSignalPipe[0] < 0) {
        // [0] is written by the handler, [1] read on the GUI thread.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPipe) != 0) {
            qCInfo(lcServices,
                   "signals: socketpair failed (%s): SIGTERM and SIGINT end the program at once, without "
                   "the end of the session",
                   std::strerror(errno));
            gSignalPipe[0] = gSignalPipe[1] = -1;
            return;
        }
        notifier_ = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &DesktopSessionService::onSignalReady);
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, &gOldTerm);
        sigaction(SIGINT, &sa, &gOldInt);
        signalsCaught_ = true;
    }
}

void DesktopSessionService::takeLock() {
    if (lockFd_ < 0 && hooks_.takeLock) lockFd_ = hooks_.takeLock();
}

void DesktopSessionService::releaseLock() {
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

void DesktopSessionService::endSessionHandled() { releaseLock(); }

void DesktopSessionService::endOnce(LPARAM reason) {
    if (ended_ || delivering_ || !hooks_.deliver) return;
    delivering_ = true;
    BOOL ok = hooks_.deliver(reason);
    delivering_ = false;
    if (ok) ended_ = true;
}

void DesktopSessionService::onPrepareForShutdown(bool starting) {
    if (starting) {
        endOnce(0);
        // Whatever the windows said, logind must not wait for us any longer.
        releaseLock();
    } else {
        // The shutdown was called off: be ready for the next one.
        ended_ = false;
        takeLock();
    }
}

void DesktopSessionService::onCommitData(QSessionManager& manager) {
    // Nothing to save: the settings are saved when the user says so.
    manager.setRestartHint(QSessionManager::RestartNever);
}

bool DesktopSessionService::eventFilter(QObject* watched, QEvent* event) {
    if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit) return false;
    qCInfo(lcServices, "session manager: Die: the session ends");
    // Out of the session manager's callback: the countdown runs loops of
    // its own.
    QTimer::singleShot(0, this, [this] { endOnce(ENDSESSION_LOGOFF); });
    return true;
}

void DesktopSessionService::onSignalReady() {
    unsigned char buf[16];
    ssize_t n;
    while ((n = ::read(gSignalPipe[1], buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == SIGTERM) {
                endOnce(ENDSESSION_LOGOFF);
            } else if (buf[i] == SIGINT) {
                if (hooks_.quit) hooks_.quit();
            }
        }
    }
}

}  // namespace layer

#include "moc_session_service.cpp"
