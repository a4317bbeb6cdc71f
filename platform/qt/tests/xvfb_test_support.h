// SPDX-License-Identifier: MIT
// The pieces of the tests that read what an X server shows: a private Xvfb
// with the Qt side on it for the whole test program, what the server shows
// in a window, its map, a wait until it has done what Qt sent, a shown
// window, and the pictures drawn into windows.
#pragma once

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/qt/qt_backend.h"
#include "qt_test_support.h"

namespace qt_test {

// Xvfb on a free display (without the extension named by disable, when
// given; one screen of the given size), then the Qt side on it; ready says whether the xcb platform is up
// (tests skip where there is no Xvfb).
class XvfbEnvironment : public ::testing::Environment {
public:
    explicit XvfbEnvironment(bool& ready, const char* disable = nullptr, const char* screen = "800x600x24")
        : ready_(ready), disable_(disable), screen_(screen) {}
    void SetUp() override {
        int fds[2];
        if (pipe(fds) != 0) return;
        xvfb_ = fork();
        if (xvfb_ == 0) {
            close(fds[0]);
            const int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            const std::string fd = std::to_string(fds[1]);
            if (disable_)
                execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen_, "-br", "-nolisten", "tcp",
                       "-extension", disable_, static_cast<char*>(nullptr));
            else
                execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen_, "-br", "-nolisten", "tcp",
                       static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string display;
        char c;
        while (xvfb_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') display += c;
        close(fds[0]);
        if (display.empty()) return;
        setenv("DISPLAY", (":" + display).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // No session bus: Qt's accessibility bridge would otherwise have
        // libdbus look for one by running dbus-launch.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        layer::qt::Start(argc_, argv_);
        ready_ = QGuiApplication::platformName() == "xcb";
    }
    void TearDown() override {
        if (ready_) layer::qt::Stop();
        if (xvfb_ > 0) {
            kill(xvfb_, SIGKILL);
            waitpid(xvfb_, nullptr, 0);
        }
    }

private:
    bool& ready_;
    const char* disable_;
    const char* screen_;
    pid_t xvfb_ = -1;
    int argc_ = 1;
    char name_[16] = "qt_xvfb_test";
    char* argv_[2] = {name_, nullptr};
};

// What the server shows in the window, 0xRRGGBB, read on a connection of
// our own.
inline std::vector<uint32_t> Shown(xcb_connection_t* c, xcb_window_t window, int w, int h) {
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, w, h, ~0u), nullptr);
    std::vector<uint32_t> out;
    if (!reply) return out;
    const auto* px = reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply));
    if (xcb_get_image_data_length(reply) >= w * h * 4)
        for (int i = 0; i < w * h; ++i) out.push_back(px[i] & 0xFFFFFFu);
    free(reply);
    return out;
}

// A shown popup window whose first expose has been answered, and the
// connection Qt sends on.
inline HWND ShownPopup(int w, int h, xcb_connection_t** qt, HWND owner = nullptr) {
    RegisterTestClass();
    HWND hwnd = CreateWindowExA(0, kClassName, "puts", WS_POPUP, 0, 0, w, h, owner, nullptr,
                                layer::qt::InstanceHandle(), nullptr);
    if (!hwnd) return nullptr;
    ShowWindow(hwnd, SW_SHOWNORMAL);
    QWidget* widget = layer::qt::WidgetFor(hwnd);
    if (!widget) return nullptr;
    PumpUntil([&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); });
    PumpUntil([] { return false; }, 100);
    *qt = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    return hwnd;
}

// The header of a top-down BI_RGB picture.
inline BITMAPINFOHEADER TopDownHeader(int w, int h, WORD bitsPerPixel) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = w;
    header.biHeight = -h;
    header.biPlanes = 1;
    header.biBitCount = bitsPerPixel;
    header.biCompression = BI_RGB;
    return header;
}

// Whether the window is mapped (viewable), asked on c until it is; false
// after the guard.
inline bool AwaitViewable(xcb_connection_t* c, xcb_window_t window) {
    for (int i = 0; i < 500; ++i) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        if (viewable) return true;
        usleep(2000);  // a guard against a hang, not a timing check
    }
    return false;
}

// Once the server has done what Qt's connection sent.
inline void Settle(xcb_connection_t* qt) {
    xcb_flush(qt);
    free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
}

}  // namespace qt_test
