// SPDX-License-Identifier: MIT
#include "platform/desktop/system_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QMetaObject>
#include <QPointer>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/bus_connect.h"
#include "platform/desktop/diagnostics.h"

namespace layer::systembus {

namespace {

enum class State { Unknown, Probing, Up, Down };

struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    State state = State::Unknown;
    bool appGone = false;
    // Waiting for the verdict, each with the receiver it is delivered to.
    std::vector<std::pair<QPointer<QObject>, std::function<void(bool)>>> waiting;
};

// Never destroyed: a probe thread may still be greeting a stopped bus when
// the process ends.
Gate& G() {
    static Gate* g = new Gate();
    return *g;
}

void AppGone() {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().appGone = true;
}

void Deliver(QPointer<QObject> context, std::function<void(bool)> ready, bool up) {
    // Under the gate's lock: the application is there until AppGone.
    QCoreApplication* app = QCoreApplication::instance();
    if (G().appGone || !app) return;
    QMetaObject::invokeMethod(
        app,
        [context, ready = std::move(ready), up] {
            if (context) ready(up);
        },
        Qt::QueuedConnection);
}

void RunProbe() {
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    bool hung = false;
    DBusConnection* probe = bus::Open(bus::SystemAddress(), started + bus::kStartWait, error, &hung);
    bool up = probe != nullptr;
    bus::Close(probe);
    if (up) {
        // It answered a moment ago: Qt's own greeting gets the same answer.
        const QDBusConnection qt = QDBusConnection::systemBus();
        up = qt.isConnected();
        if (!up) error = qt.lastError().message().toStdString();
    }
    // No system bus at all is common (containers) and said in the
    // category; one that does not answer is a fault worth a line.
    if (hung) {
        std::fprintf(stderr,
                     "quolbrix: the system bus at %s did not answer (%s): the program goes on without logind and "
                     "UPower (no shutdown lock, no power-off, the power status from sysfs)\n",
                     bus::SystemAddress().c_str(), error.c_str());
        std::fflush(stderr);
    }
    qCDebug(
        lcServices, "system bus: %s after %lld ms", up ? "up" : "down",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
    std::lock_guard<std::mutex> lock(G().mutex);
    G().state = up ? State::Up : State::Down;
    for (auto& w : G().waiting) Deliver(w.first, std::move(w.second), up);
    G().waiting.clear();
    G().cv.notify_all();
}

// With the gate's lock held.
void StartLocked() {
    G().state = State::Probing;
    if (QCoreApplication::instance()) qAddPostRoutine(AppGone);
    std::thread(RunProbe).detach();
}

}  // namespace

void Probe(QObject* context, std::function<void(bool up)> ready) {
    std::lock_guard<std::mutex> lock(G().mutex);
    switch (G().state) {
        case State::Unknown: StartLocked(); [[fallthrough]];
        case State::Probing: G().waiting.emplace_back(context, std::move(ready)); return;
        case State::Up:
        case State::Down: Deliver(context, std::move(ready), G().state == State::Up); return;
    }
}

bool Usable() {
    std::unique_lock<std::mutex> lock(G().mutex);
    if (G().state == State::Unknown) {
        StartLocked();
        // Qt's connection after the greeting takes a moment more.
        G().cv.wait_for(lock, bus::kStartWait * 2, [] { return G().state != State::Probing; });
    }
    return G().state == State::Up;
}

}  // namespace layer::systembus
