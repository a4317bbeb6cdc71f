// SPDX-License-Identifier: MIT
/* Baseline (c): a plain Xlib program that XPutImages the same 88 x 178 box
 * of a 640 x 400 picture into its window every PERIOD ms (10 unless given),
 * the box alternating between two looks; exposes get the whole picture.
 * At a SCALE other than 1 the picture and the box are that much larger
 * (enlarged once, at the start, as a scaled display shows them).
 *
 *   xput [PERIOD_MS [TITLE [X Y [SCALE]]]]
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { LW = 640, LH = 400, LBX = 536, LBY = 190, LBW = 88, LBH = 178 };

static int64_t now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

int main(int argc, char** argv) {
    const int period = argc > 1 ? atoi(argv[1]) : 10;
    const double scale = argc > 5 ? atof(argv[5]) : 1.0;
    if (!(scale >= 1.0 && scale <= 8.0)) return 2;
    /* Device pixels [s(a), s(b)) show picture pixels [a, b). */
#define S(a) ((int)((a) * scale + 0.5))
    const int W = S(LW), H = S(LH), BX = S(LBX), BY = S(LBY), BW = S(LBX + LBW) - BX, BH = S(LBY + LBH) - BY;
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) return 1;
    const int scr = DefaultScreen(dpy);
    Visual* vis = DefaultVisual(dpy, scr);
    const int depth = DefaultDepth(dpy, scr);
    Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), argc > 4 ? atoi(argv[3]) : 660,
                                     argc > 4 ? atoi(argv[4]) : 420, W, H, 0, 0, 0);
    XStoreName(dpy, win, argc > 2 ? argv[2] : "Bare Xlib");
    XSizeHints hints = {0};
    hints.flags = PPosition | PMinSize | PMaxSize;
    hints.min_width = hints.max_width = W;
    hints.min_height = hints.max_height = H;
    XSetWMNormalHints(dpy, win, &hints);
    XSelectInput(dpy, win, ExposureMask);
    GC gc = XCreateGC(dpy, win, 0, NULL);
    XSetGraphicsExposures(dpy, gc, False);

    uint32_t* pix[2];
    XImage* img[2];
    for (int k = 0; k < 2; ++k) {
        pix[k] = malloc(sizeof(uint32_t) * W * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int lx = (int)((x + 0.5) / scale), ly = (int)((y + 0.5) / scale);
                uint32_t c = ((lx / 40 + ly / 40) & 1) ? 0x203040u : ((ly / 100) & 1) ? 0x402010u : 0x101010u;
                if (k && lx >= LBX + 8 && lx < LBX + LBW - 8 && ly >= LBY + 8 && ly < LBY + LBH - 8) c = 0xff9020u;
                pix[k][y * W + x] = c;
            }
        img[k] = XCreateImage(dpy, vis, depth, ZPixmap, 0, (char*)pix[k], W, H, 32, W * 4);
    }
    XMapWindow(dpy, win);
    XFlush(dpy);

    int flip = 0;
    int64_t due = now_ns() + (int64_t)period * 1000000;
    struct pollfd pfd = {ConnectionNumber(dpy), POLLIN, 0};
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == Expose)
                XPutImage(dpy, win, gc, img[flip], ev.xexpose.x, ev.xexpose.y, ev.xexpose.x, ev.xexpose.y,
                          ev.xexpose.width, ev.xexpose.height);
        }
        const int64_t left = due - now_ns();
        if (left > 0) {
            struct timespec ts = {left / 1000000000, left % 1000000000};
            ppoll(&pfd, 1, &ts, NULL);
            continue;
        }
        due += (int64_t)period * 1000000;
        flip = !flip;
        XPutImage(dpy, win, gc, img[flip], BX, BY, BX, BY, BW, BH);
        XFlush(dpy);
    }
}
