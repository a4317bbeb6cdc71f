// SPDX-License-Identifier: MIT
// The end of the session: a system shutdown announced by logind, a logout
// through X11 session management (the manager's Die, never a mere save of
// the session), or SIGTERM. Each is turned into
// WM_QUERYENDSESSION and WM_ENDSESSION through layer::DeliverEndSession on
// the GUI thread. SIGINT ends the program without them.
#pragma once

#include <QObject>
#include <functional>

#include "platform/services.h"

class QSessionManager;
class QSocketNotifier;

namespace layer {

// Before the application exists: Qt greets the session manager that
// SESSION_MANAGER names as the application comes up, and waits for its
// answer with no bound. The greeting is tried here first, on a thread of its
// own for at most waitMs; a manager that does not answer in that time is
// left out (SESSION_MANAGER is unset, said once on standard error).
// Returns false then.
bool GuardSessionManager(int waitMs = 1000);

// logind's "delay" inhibitor lock for shutdown, as a descriptor to keep
// open, or -1 when logind cannot be reached.
int TakeLogindShutdownLock();

class DesktopSessionService : public QObject, public SessionService {
    Q_OBJECT
public:
    struct Hooks {
        // Takes logind's "delay" lock for shutdown; the descriptor, or -1.
        std::function<int()> takeLock;
        // Sends the two messages; true when the session may end.
        std::function<BOOL(LPARAM)> deliver;
        // Ends the program at once (SIGINT).
        std::function<void()> quit;
    };
    // The real hooks: logind on the system bus, the layer, PostQuitMessage.
    static Hooks DesktopHooks();

    explicit DesktopSessionService(Hooks hooks);
    ~DesktopSessionService() override;

    // Takes the lock, listens to logind, session management and the signals.
    // Each part that cannot be had (no system bus, not X11) is left out.
    void start(bool logind = true, bool catchSignals = true);
    // The logind part of start(): the lock and the shutdown signal. Done
    // once; the system bus's round trips (and logind's answer) are what it
    // waits for.
    void listenToLogind();

    void endSessionHandled() override;
    // The session manager's Die: Qt hands it to the application as a Quit
    // event, after the save that came first.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // ExitWindowsEx was accepted: the layer delivers the end itself, so the
    // shutdown logind announces next is not delivered again.
    void powerOffAccepted() { ended_ = true; }

    bool holdsLock() const { return lockFd_ >= 0; }
    bool ended() const { return ended_; }

public Q_SLOTS:
    void onPrepareForShutdown(bool starting);

private Q_SLOTS:
    void onSignalReady();

private:
    void takeLock();
    void releaseLock();
    void endOnce(LPARAM reason);
    void onCommitData(QSessionManager& manager);

    Hooks hooks_;
    int lockFd_ = -1;
    bool ended_ = false;
    bool delivering_ = false;
    bool signalsCaught_ = false;
    bool listening_ = false;
    bool managed_ = false;  // a session manager may send Die
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace layer
