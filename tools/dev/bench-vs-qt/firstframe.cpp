// SPDX-License-Identifier: MIT
// Starts a program under X and reports, in milliseconds from the start, when
// its window first shows a drawn frame on the screen:
//
//   firstframe -t TITLE [-a BOX_TITLE] [-f FILE] [-s SECONDS] -- PROGRAM ARGS...
//
// A frame counts as drawn once the window's pixels hold three colours or
// more (an X window that nothing has drawn into is one colour on a server
// with a black root). -a acknowledges a message box of that title with the
// Return key when it shows (the times it showed and the key was sent are
// reported),
// -f reports when FILE first exists. Prints "pid N" and the start on the
// monotonic clock first and leaves the program running; exits 1 when no
// frame came within SECONDS (default 30).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

std::string Title(Display* dpy, Window w) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(dpy, w, &name) && name) out = name;
    if (name) XFree(name);
    return out;
}

// Three colours or more among the window's pixels.
bool Drawn(Display* dpy, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable || a.width < 2 || a.height < 2) return false;
    XImage* img = XGetImage(dpy, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return false;
    std::set<unsigned long> colours;
    for (int y = 0; y < a.height && colours.size() < 3; y += 2)
        for (int x = 0; x < a.width && colours.size() < 3; x += 2) colours.insert(XGetPixel(img, x, y));
    XDestroyImage(img);
    return colours.size() >= 3;
}

// Return to the box: the input focus, then a key press and release.
void PressReturn(Display* dpy, Window w) {
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XKeyEvent k{};
    k.display = dpy;
    k.window = w;
    k.root = DefaultRootWindow(dpy);
    k.subwindow = None;
    k.time = CurrentTime;
    k.same_screen = True;
    k.keycode = XKeysymToKeycode(dpy, XK_Return);
    k.type = KeyPress;
    XSendEvent(dpy, w, True, KeyPressMask, reinterpret_cast<XEvent*>(&k));
    k.type = KeyRelease;
    XSendEvent(dpy, w, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&k));
    XFlush(dpy);
}

}  // namespace

int main(int argc, char** argv) {
    std::string title, box, file;
    double limit = 30;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc) return 2;
        if (a == "-t")
            title = argv[++i];
        else if (a == "-a")
            box = argv[++i];
        else if (a == "-f")
            file = argv[++i];
        else if (a == "-s")
            limit = atof(argv[++i]);
        else
            return 2;
    }
    if (title.empty() || i >= argc) {
        fprintf(stderr, "usage: firstframe -t TITLE [-a BOX] [-f FILE] [-s SECONDS] -- PROGRAM ARGS...\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "firstframe: no X display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);

    const double t0 = NowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[i], argv + i);
        _exit(127);
    }
    printf("pid %d\nstart_monotonic_ms %.1f\n", pid, t0);
    fflush(stdout);

    std::vector<Window> mapped;
    Window target = 0, boxWindow = 0;
    double boxAt = -1, ackAt = -1, lastKey = -1, fileAt = -1;
    while (NowMs() - t0 < limit * 1000) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify) mapped.push_back(ev.xmap.window);
            if (ev.type == UnmapNotify || ev.type == DestroyNotify) {
                const Window gone = ev.type == UnmapNotify ? ev.xunmap.window : ev.xdestroywindow.window;
                for (auto& m : mapped)
                    if (m == gone) m = 0;
                if (gone == boxWindow) boxWindow = 0;
            }
        }
        for (Window& m : mapped) {
            if (!m || m == target || m == boxWindow) continue;
            const std::string t = Title(dpy, m);
            if (!box.empty() && t == box && !boxWindow) {
                boxWindow = m;
                if (boxAt < 0) boxAt = NowMs() - t0;
            } else if (t == title && !target) {
                target = m;
            }
        }
        if (boxWindow && Drawn(dpy, boxWindow) && (lastKey < 0 || NowMs() - t0 - lastKey > 300)) {
            lastKey = NowMs() - t0;
            if (ackAt < 0) ackAt = lastKey;
            PressReturn(dpy, boxWindow);
        }
        struct stat st;
        if (!file.empty() && fileAt < 0 && stat(file.c_str(), &st) == 0) fileAt = NowMs() - t0;
        if (target && Drawn(dpy, target)) {
            const double frame = NowMs() - t0;
            printf("frame_ms %.1f\nwindow %lu\n", frame, static_cast<unsigned long>(target));
            if (boxAt >= 0) printf("box_ms %.1f\nack_ms %.1f\n", boxAt, ackAt);
            if (!file.empty()) printf("file_ms %.1f\n", fileAt);
            return 0;
        }
        usleep(500);
    }
    printf("timeout\n");
    return 1;
}
