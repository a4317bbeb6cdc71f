// SPDX-License-Identifier: MIT
#include "platform/qt/main/single_instance.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/desktop/bus_connect.h"
#include "platform/desktop/diagnostics.h"
#include "platform/qt/main/startup_notification.h"
#include "platform/qt/qt_backend.h"

namespace layer::qt {

namespace {

// Through libdbus itself: Qt's D-Bus module first brings up a thread and a
// connection manager of its own, and the claim comes before the first frame.

const char kPath[] = "/org/quolbrix/Quolbrix";
const char kRaise[] = "Raise";
const char kNoBus[] = "quolbrix: no session bus: a second start cannot be told from the first";
const char kNoName[] =
    "quolbrix: the session bus refused the program's name: a second start cannot be told from the first";
// Where the session bus did not answer: an address every connection refuses
// at once.
const char kNoAddress[] = "disabled:";
constexpr auto kRaiseWait = std::chrono::milliseconds(2000);

// What answers on the connection that owns the name; lives as long as it.
struct Served {
    std::string name;  // the well-known name, also the interface
    RaiseHandler onRaise;  // set before anything is dispatched
};

struct Outcome {
    InstanceRole role = InstanceRole::Unguarded;
    DBusConnection* connection = nullptr;  // First: the one owning the name
    Served* served = nullptr;
    std::string message;  // for stderr
    bool hung = false;  // the bus took the connection but did not answer in time
};

// The connections that own a name, each served by a thread of its own for
// the rest of the process. Never destroyed: the threads outlive every static.
std::mutex g_servedMutex;
auto* const g_served = new std::vector<std::pair<DBusConnection*, Served*>>();

// A Raise is handed to the GUI thread while the application is there.
std::mutex g_guiMutex;
bool g_guiOpen = false;

void CloseGui() {
    std::lock_guard<std::mutex> lock(g_guiMutex);
    g_guiOpen = false;
}

void ToGui(const RaiseHandler& f, const std::string& startupId) {
    std::lock_guard<std::mutex> lock(g_guiMutex);
    if (g_guiOpen && f)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [f, startupId] { f(startupId); }, Qt::QueuedConnection);
}

// A Raise's start-up id; a call without one (an older copy) has none.
std::string StartupIdOf(DBusMessage* call) {
    DBusMessageIter args;
    if (!dbus_message_iter_init(call, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_STRING) return {};
    const char* id = nullptr;
    dbus_message_iter_get_basic(&args, &id);
    return id ? id : "";
}

void Reply(DBusConnection* connection, DBusMessage* call, const char* xml) {
    DBusMessage* reply = dbus_message_new_method_return(call);
    if (!reply) return;
    if (xml) dbus_message_append_args(reply, DBUS_TYPE_STRING, &xml, DBUS_TYPE_INVALID);
    dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
}

// Runs on the serving thread. Anything else gets libdbus's UnknownMethod.
DBusHandlerResult Handle(DBusConnection* connection, DBusMessage* message, void* data) {
    auto* served = static_cast<Served*>(data);
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* iface = dbus_message_get_interface(message);
    const char* member = dbus_message_get_member(message);
    if (!member) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    if ((!iface || served->name == iface) && std::strcmp(member, kRaise) == 0) {
        ToGui(served->onRaise, StartupIdOf(message));
        Reply(connection, message, nullptr);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if ((!iface || std::strcmp(iface, DBUS_INTERFACE_INTROSPECTABLE) == 0) && std::strcmp(member, "Introspect") == 0) {
        const std::string xml = std::string(DBUS_INTROSPECT_1_0_XML_DOCTYPE_DECL_NODE) + "<node><interface name=\"" +
                                served->name + "\"><method name=\"" + kRaise +
                                "\"><arg name=\"startup_id\" type=\"s\" direction=\"in\"/></method></interface>"
                                "<interface name=\"" +
                                DBUS_INTERFACE_INTROSPECTABLE +
                                "\"><method name=\"Introspect\"><arg name=\"xml_data\" type=\"s\" "
                                "direction=\"out\"/></method></interface></node>\n";
        Reply(connection, message, xml.c_str());
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

const DBusObjectPathVTable kVTable = {nullptr, &Handle, nullptr, nullptr, nullptr, nullptr};

// Closed and kept: libdbus frees a closed connection only once all it still
// holds is gone, which may be never for one the process ends after.
std::mutex g_closedMutex;
auto* const g_closed = new std::vector<DBusConnection*>();

void Drop(DBusConnection* connection) {
    dbus_connection_close(connection);
    std::lock_guard<std::mutex> lock(g_closedMutex);
    g_closed->push_back(connection);
}

}  // namespace

bool SessionBusMayBeFound() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0) return true;
    if (access("/usr/bin/dbus-launch", X_OK) == 0) return true;
    const char* path = std::getenv("PATH");
    if (!path) return true;  // the C library's own default list
    for (const char* p = path;; ++p) {
        const char* end = std::strchr(p, ':');
        const std::string dir(p, end ? size_t(end - p) : std::strlen(p));
        if (access(((dir.empty() ? std::string(".") : dir) + "/dbus-launch").c_str(), X_OK) == 0) return true;
        if (!end) return false;
        p = end;
    }
}

void NoBusLauncherFork() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime || SessionBusMayBeFound()) return;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus::RuntimeBusAddress(runtime).c_str(), 1);
}

namespace {

// What the claim's thread hands back; the main thread waits for it with a
// bound and leaves it to the thread when the bus does not answer in time.
struct Claim {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    Outcome out;
    DBusConnection* taken = nullptr;  // Raised: the connection to send Raise on
};

// On the claim's thread: connect, then ask for the name; every wait ends at
// deadline.
void Connect(const std::string& name, bus::Deadline deadline, Claim& claim) {
    Outcome out;
    DBusConnection* taken = nullptr;
    std::string error;
    bool hung = false;
    DBusConnection* connection = bus::Open(bus::SessionAddress(), deadline, error, &hung);
    if (!connection && !hung) {
        qCInfo(lcServices, "single instance: the session bus did not answer (%s): the program runs unguarded",
               error.c_str());
    }
    if (!connection) {
        out.message = std::string(kNoBus) + " (" + error + ")";
        out.hung = hung;
    }
    // The object first: a Raise that comes right after the name is ours
    // waits in the connection until it is served.
    auto served = std::make_unique<Served>();
    served->name = name;
    if (connection && !dbus_connection_register_object_path(connection, kPath, &kVTable, served.get())) {
        qCInfo(lcServices, "single instance: %s could not be registered (no memory): the program runs unguarded",
               kPath);
        Drop(connection);
        connection = nullptr;
        out.message = kNoBus;
    }
    if (connection) {
        DBusMessage* call =
            dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "RequestName");
        const char* wanted = name.c_str();
        dbus_uint32_t flags = DBUS_NAME_FLAG_DO_NOT_QUEUE;
        if (call)
            dbus_message_append_args(call, DBUS_TYPE_STRING, &wanted, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID);
        DBusMessage* reply = call ? bus::Call(connection, call, deadline, error, &hung) : nullptr;
        if (call) dbus_message_unref(call);
        DBusError e;
        dbus_error_init(&e);
        dbus_uint32_t got = 0;
        if (reply && !dbus_set_error_from_message(&e, reply) &&
            dbus_message_get_args(reply, &e, DBUS_TYPE_UINT32, &got, DBUS_TYPE_INVALID)) {
            if (got == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
                qCDebug(lcServices, "single instance: %s is ours", name.c_str());
                out.role = InstanceRole::First;
                out.connection = connection;
                out.served = served.release();
            } else {
                // Someone has it.
                dbus_connection_unregister_object_path(connection, kPath);
                out.role = InstanceRole::Raised;
                taken = connection;
            }
        } else {
            // The name could not be had at all: nobody to ask to show itself.
            if (dbus_error_is_set(&e)) error = std::string(e.name ? e.name : "?") + ": " + (e.message ? e.message : "");
            qCInfo(lcServices, "single instance: RequestName(%s) failed (%s): the program runs unguarded", name.c_str(),
                   error.c_str());
            out.message = std::string(kNoName) + " (" + error + ")";
            out.hung = hung;
            dbus_connection_unregister_object_path(connection, kPath);
            Drop(connection);
        }
        dbus_error_free(&e);
        if (reply) dbus_message_unref(reply);
    }
    std::lock_guard<std::mutex> lock(claim.mutex);
    if (claim.abandoned) {
        // Too late: the program already runs unguarded.
        if (out.connection) {
            dbus_connection_unregister_object_path(out.connection, kPath);
            Drop(out.connection);
            delete out.served;
        }
        if (taken) Drop(taken);
        return;
    }
    claim.out = std::move(out);
    claim.taken = taken;
    claim.done = true;
    claim.cv.notify_all();
}

Outcome RunClaim(const std::string& name, const std::string& startupId) {
    Outcome out;
    // Without an address libdbus forks this process to run dbus-launch,
    // which finds or starts the bus: with no launcher that fork and its
    // failure would be all the claim did before the first frame.
    if (!SessionBusMayBeFound()) {
        qCInfo(lcServices,
               "single instance: no session bus to look for (no DBUS_SESSION_BUS_ADDRESS, no "
               "$XDG_RUNTIME_DIR/bus, no dbus-launch): the program runs unguarded");
        out.message = kNoBus;
        return out;
    }
    // On a thread of its own, bounded twice: its every wait ends at the
    // deadline, and the wait for it here ends soon after, whatever the
    // thread is stuck in (a connect(), dbus-launch).
    const auto deadline = std::chrono::steady_clock::now() + bus::kStartWait;
    auto claim = std::make_shared<Claim>();
    std::thread([claim, name, deadline] { Connect(name, deadline, *claim); }).detach();
    std::unique_lock<std::mutex> lock(claim->mutex);
    const bool inTime =
        claim->cv.wait_until(lock, deadline + std::chrono::milliseconds(250), [&] { return claim->done; });
    if (!inTime) claim->abandoned = true;
    if (!inTime || claim->out.hung) {
        lock.unlock();
        // The rest of the process must not wait for this bus either: Qt's
        // accessibility bridge and tray would connect to it as the first
        // window shows, with no bound.
        const std::string address = bus::SessionAddress();
        setenv("DBUS_SESSION_BUS_ADDRESS", kNoAddress, 1);
        qCInfo(lcServices, "single instance: the session bus at %s did not answer: the program runs unguarded",
               address.c_str());
        out.message = std::string(kNoBus) + " (the session bus at " + address + " did not answer in " +
                      std::to_string(bus::kStartWait.count()) + " ms: nothing else on it is used)";
        return out;
    }
    out = std::move(claim->out);
    DBusConnection* connection = claim->taken;
    lock.unlock();
    if (out.role != InstanceRole::Raised) return out;
    // Ask the owner to show itself. Should it not answer (it is ending, or
    // hangs), this start ends all the same rather than run a second panel
    // beside it.
    qCDebug(lcServices, "single instance: %s is taken: asking its owner to show itself", name.c_str());
    DBusMessage* call = dbus_message_new_method_call(name.c_str(), kPath, name.c_str(), kRaise);
    // libdbus takes only valid UTF-8: an id that is not stays behind.
    const char* id = startupId.c_str();
    if (call && dbus_validate_utf8(id, nullptr))
        dbus_message_append_args(call, DBUS_TYPE_STRING, &id, DBUS_TYPE_INVALID);
    std::string error = "no memory";
    DBusMessage* reply =
        call ? bus::Call(connection, call, std::chrono::steady_clock::now() + kRaiseWait, error) : nullptr;
    if (!reply) out.message = "quolbrix: already running, but it did not answer: " + error;
    if (reply) dbus_message_unref(reply);
    if (call) dbus_message_unref(call);
    Drop(connection);
    return out;
}

}  // namespace

InstanceRole ClaimSingleInstance(const char* name, RaiseHandler onRaise, const std::string& startupId) {
    Outcome out = RunClaim(name, startupId);
    if (!out.message.empty()) {
        std::fprintf(stderr, "%s\n", out.message.c_str());
        std::fflush(stderr);
    }
    if (out.role != InstanceRole::First) return out.role;
    out.served->onRaise = onRaise ? std::move(onRaise) : [](const std::string& startupId) {
        QtBackend* b = CurrentQtBackend();
        if (!b) return;
        b->bringMainWindowBack();
        if (!startupId.empty()) CompleteStartup(startupId);
    };
    {
        std::lock_guard<std::mutex> lock(g_guiMutex);
        if (!g_guiOpen) qAddPostRoutine(CloseGui);
        g_guiOpen = true;
    }
    // The name goes when the process ends.
    {
        std::lock_guard<std::mutex> lock(g_servedMutex);
        g_served->emplace_back(out.connection, out.served);
    }
    std::thread([connection = out.connection] {
        while (dbus_connection_read_write_dispatch(connection, -1)) {
        }
    }).detach();
    return out.role;
}

}  // namespace layer::qt
