// SPDX-License-Identifier: MIT
// The seam between the toolkit-independent core and a windowing backend.
// The core keeps every window's state, its message queue, timers, surfaces and
// menus; a backend shows the top-level windows, feeds user input back and lets
// GetMessageA sleep in the toolkit's event loop. Without a backend (unit
// tests, command-line tools) the core runs headless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../win32.h"

namespace layer {

// What changed on a top-level window, for Backend::windowChanged.
enum WindowChange : unsigned {
    kChangeTitle = 1u << 0,
    kChangeGeometry = 1u << 1,  // position or client size
    kChangeShowState = 1u << 2,  // visible, minimised, maximised, normal
    kChangeLimits = 1u << 3,  // WM_GETMINMAXINFO tracking sizes
    kChangeIcon = 1u << 4,
    kChangeEnabled = 1u << 5,
    kChangeSystemMenu = 1u << 6,  // items of the system menu (maximise item present or not)
};

enum class ShowState { Hidden, Normal, Minimized, Maximized };

struct MenuItemInfo {
    UINT id = 0;  // command sent in WM_SYSCOMMAND; 0 for a separator
    std::string text;  // UTF-8
    bool separator = false;
    bool grayed = false;
};

// A 32-bit 0x00RRGGBB picture, rows top-down.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// A snapshot of what a backend needs to show a top-level window.
// How a system menu was opened, which decides where its highlight starts.
enum class MenuOpening {
    Pointer,  // a click: no item highlighted
    Keyboard,  // Alt+Space, Shift+F10, the Menu key: on the first item
    MenuBar,  // F10, the menu-bar mode: none until Down or Return, which go to the first item
};

struct WindowView {
    std::string title;  // UTF-8
    DWORD style = 0;
    // Where the toolkit puts the outer frame's top-left corner: the core's
    // frame, moved for a captioned window by as much as its frame is
    // thinner than a sizing frame (ToolkitFramePosition). NativeMoved takes
    // the same position back.
    int x = 0, y = 0;
    int clientWidth = 0, clientHeight = 0;
    int minTrackWidth = 0, minTrackHeight = 0;  // outer sizes, from WM_GETMINMAXINFO
    int maxTrackWidth = 0, maxTrackHeight = 0;
    ShowState show = ShowState::Hidden;
    bool enabled = true;
    bool hasMaximizeItem = false;
    const Image* icon = nullptr;  // class icon, or null
};

class Backend {
public:
    virtual ~Backend() = default;

    // A top-level (non-child) window came into being or went away.
    virtual void windowCreated(HWND hwnd) = 0;
    virtual void windowDestroyed(HWND hwnd) = 0;
    // Some of its state changed (WindowChange bits); read it with View().
    virtual void windowChanged(HWND hwnd, unsigned changes) = 0;
    // Pixels of the window's surface inside rect (client coordinates) changed:
    // put them on the screen now, even though no event loop may be running.
    // Called from the drawing call itself (blit, FillRect), once per call.
    virtual void present(HWND hwnd, const RECT& rect) = 0;
    // The same for a box of which only parts changed (disjoint rectangles
    // inside it, top to bottom): a backend that sends pixels itself may send
    // just those. The pixels of the box outside the parts are unchanged.
    virtual void presentParts(HWND hwnd, const RECT& box, const RECT* /*parts*/, size_t /*count*/) {
        present(hwnd, box);
    }
    // Make the window the active one (it comes to the front).
    virtual void activate(HWND hwnd) = 0;
    // Sleep in the toolkit's event loop until wake() is called, native input
    // has been turned into core messages, or timeoutMs has passed (-1: no
    // limit). Native events handled here call back into the core.
    virtual void wait(int timeoutMs) = 0;
    // Ends a wait() early; may be called from within the core at any time.
    virtual void wake() = 0;
    // Pop up the window's system menu at a screen point; choosing an item
    // posts WM_SYSCOMMAND with its id. Must not block. how says where the
    // highlight starts, as on the platform (MenuOpening).
    virtual void popupSystemMenu(HWND hwnd, POINT screen, MenuOpening how) = 0;
    // Hand an interactive move or resize to the window manager.
    virtual void startSystemMove(HWND hwnd) = 0;
    virtual void startSystemResize(HWND hwnd) = 0;
    // Size of the display for GetDeviceCaps (its palette is the core's own
    // emulation, see PaletteEmulation).
    virtual int screenWidth() { return 1920; }
    virtual int screenHeight() { return 1080; }

    // Child windows (WS_CHILD: the controls of dialogs). The calls above are
    // made for top-level windows only; these are their counterparts for
    // children, and a backend that shows no children keeps the defaults.
    virtual void childCreated(HWND) {}
    virtual void childDestroyed(HWND) {}
    virtual void childChanged(HWND, unsigned /*changes*/) {}
    virtual void presentChild(HWND, const RECT&) {}
};

// The installed backend, or null when headless. Not owned.
void SetBackend(Backend* backend);
Backend* CurrentBackend();

// Where the surfaces of top-level windows without an owner live. A
// backend that puts a surface's pixels on the screen itself may hand out
// memory the display reads in place, so that nothing is copied on the way.
// Set before the windows whose surfaces it is to hold, and never destroyed:
// a surface gives its memory back to the provider it came from.
class SurfaceMemory {
public:
    virtual ~SurfaceMemory() = default;
    // Room for n pixels, or null for the core's own memory.
    virtual uint32_t* allocate(size_t n) = 0;
    virtual void release(uint32_t* pixels, size_t n) = 0;
};
// Null: the core's own memory for every surface.
void SetSurfaceMemory(SurfaceMemory* memory);
SurfaceMemory* CurrentSurfaceMemory();

// Palette emulation: the core answers as a palette display (RC_PALETTE, 256
// entries, 20 static), remembers which pixels were drawn from reserved
// entries of a realised palette and recolours them in place when
// AnimatePalette changes those entries. On unless QUOLBRIX_PALETTE is "0" or
// "off" at the first use; off gives a plain true-colour display.
bool PaletteEmulation();
void SetPaletteEmulation(bool on);

// ---- what a backend reads from the core

// State of a window, or false when hwnd is not a window. For a child, x and
// y are in its parent's client coordinates.
bool View(HWND hwnd, WindowView& out);
// The window's surface: 0x00RRGGBB pixels, clientWidth x clientHeight, top-down.
// Valid until the next call into the core that may resize or destroy it.
const uint32_t* SurfacePixels(HWND hwnd, int* width, int* height);
// The items of the window's system menu, in order.
std::vector<MenuItemInfo> SystemMenuItems(HWND hwnd);
// The last rectangle (client coordinates) drawn into the window's surface
// through a device context; empty before the first drawing. For tests.
bool LastPresentedRect(HWND hwnd, RECT& out);

// Keys typed into the window (or its children) that wait in the queue,
// oldest first, taken out of it: the backend hands them to the popup menu
// it has just opened, which they were typed for (F10, Down, Return typed
// at once reach the layer before the menu is on the screen).
struct QueuedKey {
    bool down = false;
    UINT vk = 0;
};
std::vector<QueuedKey> TakeQueuedKeys(HWND hwnd);

// ---- what a backend tells the core (always on the GUI thread)

// The user or the window manager activated or deactivated the window.
void NativeActivated(HWND hwnd, bool active);
// The window manager minimised, maximised or restored the window.
void NativeShowState(HWND hwnd, ShowState state);
// The window manager moved the outer frame to (x, y).
void NativeMoved(HWND hwnd, int x, int y);
// The user resized the window to this client size (already within limits).
void NativeResized(HWND hwnd, int clientWidth, int clientHeight);
// The close button of the frame was pressed.
void NativeClose(HWND hwnd);
// Mouse and keyboard input in client coordinates / virtual-key codes.
// These post the matching messages into the core's queue.
void NativeMouse(HWND hwnd, UINT msg, int x, int y, WPARAM keys);
void NativeKey(HWND hwnd, UINT msg, UINT vk, bool shift);
// The surface must be repainted (exposed): invalidates the client area.
void NativeExpose(HWND hwnd);
// Asks the window for its size limits again (WM_GETMINMAXINFO), for example
// when the user starts resizing; windowChanged(kChangeLimits) follows when
// they changed.
void NativeQueryLimits(HWND hwnd);

// ---- modal loops

// Runs the layer's own get/translate/dispatch loop (timers, paints and all
// posted messages) until done() returns true or WM_QUIT arrives; WM_QUIT is
// then posted again for the outer loop, as the platform does. done() is
// checked before each message and after every wait. Every modal loop of the
// layer (message boxes, dialogs) runs in here.
void RunModalLoop(const std::function<bool()>& done);

// Waits for done() while windows keep their pictures: only paint messages
// are dispatched; timers, input and posted messages wait for the caller's
// loop, and a posted WM_QUIT ends the wait (it stays posted). Whatever ends
// the wait from outside (a D-Bus answer) must call WakeLoop-like wake() of
// the backend, or post a message. For calls that wait for another process
// (ExitWindowsEx): the program's own handlers are not run meanwhile, so the
// call is not re-entered from its own timer.
void RunPaintLoop(const std::function<bool()>& done);

// ---- icons

// Resources register their icons by name; LoadIconA finds them (names
// compare without regard to case).
void RegisterIconResource(const char* name, const Image& image);
// The picture of an icon handle, or null (stock icons have none).
const Image* IconImage(HICON icon);

}  // namespace layer
