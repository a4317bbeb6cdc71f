// SPDX-License-Identifier: MIT
#include "platform/qt/main/single_instance.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
    // A D-Bus address escapes every byte but these.
    std::string address = "unix:path=";
    for (const char* p = runtime; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (plain || std::strchr("-_/.\\*", c)) {
            address += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02x", c);
            address += hex;
        }
    }
    address += "/bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

namespace {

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
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!connection) {
        qCInfo(lcServices, "single instance: the session bus did not answer (%s: %s): the program runs unguarded",
               error.name ? error.name : "?", error.message ? error.message : "no message");
        dbus_error_free(&error);
        out.message = kNoBus;
        return out;
    }
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    // The object first: a Raise that comes right after the name is ours
    // waits in the connection until it is served.
    auto served = std::make_unique<Served>();
    served->name = name;
    if (!dbus_connection_register_object_path(connection, kPath, &kVTable, served.get())) {
        qCInfo(lcServices, "single instance: %s could not be registered (no memory): the program runs unguarded",
               kPath);
        Drop(connection);
        out.message = kNoBus;
        return out;
    }
    const int got = dbus_bus_request_name(connection, name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    if (got < 0)
        qCInfo(lcServices, "single instance: RequestName(%s) failed (%s: %s)", name.c_str(),
               error.name ? error.name : "?", error.message ? error.message : "no message");
    dbus_error_free(&error);
    if (got == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        qCDebug(lcServices, "single instance: %s is ours", name.c_str());
        out.role = InstanceRole::First;
        out.connection = connection;
        out.served = served.release();
        return out;
    }
    dbus_connection_unregister_object_path(connection, kPath);
    // Someone has it: ask it to show itself. Should it not answer (it is
    // ending, or hangs), this start ends all the same rather than run a
    // second panel beside it.
    out.role = InstanceRole::Raised;
    qCDebug(lcServices, "single instance: %s is taken: asking its owner to show itself", name.c_str());
    DBusMessage* call = dbus_message_new_method_call(name.c_str(), kPath, name.c_str(), kRaise);
    // libdbus takes only valid UTF-8: an id that is not stays behind.
    const char* id = startupId.c_str();
    if (call && dbus_validate_utf8(id, nullptr))
        dbus_message_append_args(call, DBUS_TYPE_STRING, &id, DBUS_TYPE_INVALID);
    DBusMessage* reply = call ? dbus_connection_send_with_reply_and_block(connection, call, 5000, &error) : nullptr;
    if (!reply)
        out.message = std::string("quolbrix: already running, but it did not answer: ") +
                      (error.message ? error.message : "no memory");
    if (reply) dbus_message_unref(reply);
    if (call) dbus_message_unref(call);
    dbus_error_free(&error);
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
