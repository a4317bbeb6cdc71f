// SPDX-License-Identifier: MIT
#include "platform/qt/main/startup_notification.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_layer.h"

namespace layer::qt {

// Ends a launcher's start-up feedback on X11 for an id handed over by a later start.
// CompleteStartup drives it: it finds the front window and its root, stores the id on the window,
// asks for activation if the id carries a time, then sends the remove message to the root in
// pieces. The string helpers work without a display, while the X11 steps share the connection Qt
// owns, which is borrowed and not closed here.
std::string StartupRemoveMessage(const std::string& id) {
    if (id.find_first_of(" \"\\") == std::string::npos) return "remove: ID=" + id;
    std::string quoted = "\"";
    for (char c : id) {
        // Quotes and backslashes are escaped inside the quoted form: a b"c becomes "a b\"c".
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return "remove: ID=" + quoted + "\"";
}

std::vector<std::array<char, 20>> StartupMessagePieces(const std::string& message) {
    std::vector<std::array<char, 20>> pieces;
    // Counting the zero byte can add a piece: 19 characters fit in one, 20 give a total of 21 and
    // so a second piece of zeros only.
    const size_t total = message.size() + 1;  // the zero byte ends the message
    for (size_t at = 0; at < total; at += 20) {
        std::array<char, 20> piece{};
        const size_t n = std::min<size_t>(20, message.size() > at ? message.size() - at : 0);
        if (n) std::memcpy(piece.data(), message.data() + at, n);
        pieces.push_back(piece);
    }
    return pieces;
}

uint32_t StartupTimestamp(const std::string& id) {
    const size_t at = id.rfind("_TIME");
    if (at == std::string::npos) return 0;
    const std::string digits = id.substr(at + 5);
    // Digits only, since strtoull would also take a sign or leading blanks. Ten digits can still
    // exceed 32 bits: 4294967296 passes here and becomes 0 below.
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    const unsigned long long t = std::strtoull(digits.c_str(), nullptr, 10);
    return t <= 0xFFFFFFFFull ? static_cast<uint32_t>(t) : 0;
}

namespace {

// Waits for the server's reply and creates the atom if it does not exist yet; a failed request
// gives XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t window) {
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    const xcb_window_t root = r ? r->root : xcb_window_t(XCB_WINDOW_NONE);
    std::free(r);
    return root;
}

}  // namespace

void CompleteStartup(const std::string& id) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    QtBackend* backend = CurrentQtBackend();
    if (!c || !backend || id.empty()) return;
    // The window brought to the front: a modal dialog before the panel.
    HWND front = GetActiveWindow();
    if (!front) front = backend->mainWindow();
    QWidget* widget = WidgetFor(front);
    // Tested before winId(), which would create a native window for a widget that has none.
    if (!widget || !widget->isVisible()) return;
    const auto window = static_cast<xcb_window_t>(widget->winId());
    const xcb_window_t root = RootOf(c, window);
    if (root == XCB_WINDOW_NONE) return;

    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, Atom(c, "_NET_STARTUP_ID"), Atom(c, "UTF8_STRING"), 8,
                        static_cast<uint32_t>(id.size()), id.data());
    // Activated with the launch's time: a window manager that prevents focus
    // stealing weighs it against the user's last input, which Qt's own
    // request, made with the time of this copy's last event, may predate.
    if (const uint32_t time = StartupTimestamp(id)) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = Atom(c, "_NET_ACTIVE_WINDOW");
        ev.data.data32[0] = 1;  // from an application
        ev.data.data32[1] = time;
        // Sent to the root with these masks so that the window manager receives it; ev.window
        // names the window to activate.
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    }
    const xcb_atom_t begin = Atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = Atom(c, "_NET_STARTUP_INFO");
    bool first = true;
    for (const auto& piece : StartupMessagePieces(StartupRemoveMessage(id))) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 8;
        ev.window = window;
        // Only the first piece has the begin type, and all carry the same window, which lets a
        // receiver join them.
        ev.type = first ? begin : more;
        std::memcpy(ev.data.data8, piece.data(), piece.size());
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&ev));
        first = false;
    }
    // xcb buffers requests, so without this the last pieces could wait for later traffic.
    xcb_flush(c);
}

}  // namespace layer::qt
