// SPDX-License-Identifier: MIT
#include "platform/desktop/bus_connect.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace layer::bus {

namespace {

// Works out D-Bus addresses from the environment and opens private connections whose greeting and
// calls end by the caller's deadline. Open() connects and then sends Hello through Call(), the
// same waiting loop that serves later calls, and hands the connection out only once the bus's
// unique name is stored in it. A failure is a null result with its text in error. A connection
// from Open() has to end in Close(), as libdbus wants a private connection closed before its last
// reference goes.
std::string Escaped(const char* path) {
    // An address escapes every byte but these.
    std::string out;
    for (const char* p = path; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // strchr would also match a terminating zero, but the loop ends before c can be one.
        if (plain || std::strchr("-_/.\\*", c)) {
            out += char(c);
        } else {
            // Room for the percent sign, two digits and the terminator: a space becomes "%20".
            // Taking the byte as unsigned keeps one such as 0xC3 at two digits.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02x", c);
            out += hex;
        }
    }
    return out;
}

std::string Describe(const DBusError& e, const char* otherwise) {
    if (!dbus_error_is_set(&e)) return otherwise;
    return std::string(e.name ? e.name : "?") + ": " + (e.message ? e.message : "no message");
}

}  // namespace

std::string SessionAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0)
        return RuntimeBusAddress(runtime);
    return "autolaunch:";
}

std::string RuntimeBusAddress(const char* runtime) { return "unix:path=" + Escaped(runtime) + "/bus"; }

std::string SystemAddress() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // The default libdbus was built with, as dbus-daemon(1) gives it.
    return address && *address ? address : "unix:path=/var/run/dbus/system_bus_socket";
}

// The caller keeps its reference to call and has to unref the reply it gets.
DBusMessage* Call(DBusConnection* connection, DBusMessage* call, Deadline deadline, std::string& error,
                  bool* timedOut) {
    if (timedOut) *timedOut = false;
    DBusPendingCall* pending = nullptr;
    // The bound is ours: libdbus's own timeout does not run before the
    // greeting is answered, nor without a main loop.
    if (!dbus_connection_send_with_reply(connection, call, &pending, DBUS_TIMEOUT_INFINITE) || !pending) {
        // libdbus reports success but leaves pending null when the connection is already down,
        // hence the second test.
        error = "the connection is closed";
        return nullptr;
    }
    using namespace std::chrono;
    while (!dbus_pending_call_get_completed(pending)) {
        // The cast rounds down, so less than a millisecond left counts as expired.
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) break;
        // Waits in slices of at most 100 ms: with 1000 ms left it waits up to 100, with 30 left up
        // to 30. False means the connection was lost.
        if (!dbus_connection_read_write_dispatch(connection, static_cast<int>(std::min<long long>(left, 100)))) break;
    }
    // Asked once more because the last dispatch may have brought the reply just as the time ran
    // out.
    DBusMessage* reply = dbus_pending_call_get_completed(pending) ? dbus_pending_call_steal_reply(pending) : nullptr;
    if (!reply) {
        dbus_pending_call_cancel(pending);
        const bool connected = dbus_connection_get_is_connected(connection);
        error = connected ? "no answer in time" : "the bus closed the connection";
        if (timedOut) *timedOut = connected;
    }
    dbus_pending_call_unref(pending);
    return reply;
}

DBusConnection* Open(const std::string& address, Deadline deadline, std::string& error, bool* timedOut) {
    if (timedOut) *timedOut = false;
    DBusError e;
    dbus_error_init(&e);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &e);
    if (!connection) {
        error = Describe(e, "cannot connect");
        dbus_error_free(&e);
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    DBusMessage* hello = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
    DBusMessage* reply = hello ? Call(connection, hello, deadline, error, timedOut) : nullptr;
    if (hello) dbus_message_unref(hello);
    const char* name = nullptr;
    bool ok = false;
    if (reply) {
        if (dbus_set_error_from_message(&e, reply) ||
            !dbus_message_get_args(reply, &e, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
            error = Describe(e, "a bad answer to Hello");
        else if (!dbus_bus_set_unique_name(connection, name))
            error = "no memory";
        else
            ok = true;
        // name points into the reply's data, so the unique name has to be set before this unref.
        dbus_message_unref(reply);
    } else if (!hello) {
        error = "no memory";
    }
    dbus_error_free(&e);
    if (!ok) {
        Close(connection);
        return nullptr;
    }
    return connection;
}

void Close(DBusConnection* connection) {
    if (!connection) return;
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

}  // namespace layer::bus
