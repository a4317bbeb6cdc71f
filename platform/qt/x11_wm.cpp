// SPDX-License-Identifier: MIT
#include "platform/qt/x11_wm.h"

#include <cstdlib>
#include <cstring>

namespace layer::qt {

namespace {

// The extended window manager hints' directions of a move or resize.
constexpr uint32_t kSizeKeyboard = 9;
constexpr uint32_t kMoveKeyboard = 10;
constexpr uint32_t kCancel = 11;
// The source of a request: a normal application.
constexpr uint32_t kSourceApplication = 1;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

uint32_t SendMoveResize(xcb_connection_t* c, xcb_window_t window, uint32_t direction) {
    if (!c || !window) return 0;
    const xcb_atom_t moveResize = Atom(c, "_NET_WM_MOVERESIZE");
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!g || moveResize == XCB_ATOM_NONE) {
        std::free(g);
        return 0;
    }
    const xcb_window_t root = g->root;
    std::free(g);
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = window;
    m.type = moveResize;
    // No pointer position: the keyboard drives it. No button either.
    m.data.data32[2] = direction;
    m.data.data32[4] = kSourceApplication;
    const xcb_void_cookie_t sent =
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&m));
    xcb_flush(c);
    return sent.sequence ? sent.sequence : 1;
}

}  // namespace

uint32_t AskKeyboardMoveResize(xcb_connection_t* c, xcb_window_t window, bool size) {
    return SendMoveResize(c, window, size ? kSizeKeyboard : kMoveKeyboard);
}

void CancelMoveResize(xcb_connection_t* c, xcb_window_t window) { SendMoveResize(c, window, kCancel); }

FocusLoss FocusLossOf(const xcb_generic_event_t* e, xcb_window_t window, uint32_t since) {
    if (!e || (e->response_type & 0x7f) != XCB_FOCUS_OUT) return FocusLoss::None;
    const auto* f = reinterpret_cast<const xcb_focus_out_event_t*>(e);
    if (f->event != window) return FocusLoss::None;
    // Before the request: our own menu's grab, which has ended.
    if (int32_t(e->full_sequence - since) < 0) return FocusLoss::None;
    // The pointer's moves within the focus say nothing.
    if (f->detail == XCB_NOTIFY_DETAIL_POINTER || f->detail == XCB_NOTIFY_DETAIL_INFERIOR) return FocusLoss::None;
    if (f->mode == XCB_NOTIFY_MODE_GRAB) return FocusLoss::ToGrab;
    if (f->mode == XCB_NOTIFY_MODE_UNGRAB) return FocusLoss::None;
    return FocusLoss::Other;
}

bool RenewMotifHints(xcb_connection_t* c, xcb_window_t window) {
    if (!c || !window) return false;
    const xcb_atom_t hints = Atom(c, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE) return false;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, hints, XCB_GET_PROPERTY_TYPE_ANY, 0, 5), nullptr);
    if (!r) return false;
    // Five words: flags, functions, decorations, input mode, status. None
    // there is the same as none set: written as such.
    uint32_t words[5] = {0, 0, 0, 0, 0};
    xcb_atom_t type = hints;
    if (r->format == 32 && r->type != XCB_ATOM_NONE) {
        const int n = xcb_get_property_value_length(r) / 4;
        std::memcpy(words, xcb_get_property_value(r), size_t(n < 5 ? n : 5) * 4);
        type = r->type;
    }
    std::free(r);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, hints, type, 32, 5, words);
    xcb_flush(c);
    return true;
}

}  // namespace layer::qt
