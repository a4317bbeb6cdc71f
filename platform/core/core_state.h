// SPDX-License-Identifier: MIT
// The core's state: windows, classes, timers and queued messages, menus and
// GDI objects, shared by the layer's own sources (windows, messages,
// painting, menus and the dialog manager).
// Single GUI thread: only the posted-message queue may be touched from other
// threads (PostMessageA), and it has its own lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/backend.h"
#include "platform/core/surface.h"
#include "platform/win32.h"

namespace layer::core {

// Frame metrics of the layer (pixels): a sizing frame is 4 wide, a dialog
// frame (WS_DLGFRAME or WS_EX_DLGMODALFRAME without WS_THICKFRAME) 3, a thin
// border 1; a caption adds 19 at the top, and so does a menu bar.
constexpr int kSizingFrame = 4;
constexpr int kDialogFrame = 3;
constexpr int kThinBorder = 1;
constexpr int kCaption = 19;
constexpr int kMenuBar = 19;

// Window sizes are kept within this, so that a surface stays allocatable.
constexpr int kMaxWindowSide = 8192;
// Window positions are kept within this much of the origin: far beyond any
// screen, and far from int's ends, so that a position plus any side (or a
// frame's width) is still an int whatever a caller or a hand-edited setting
// passed.
constexpr int kMaxPosition = 1 << 20;

struct Insets {
    int left = 0, top = 0, right = 0, bottom = 0;
};
Insets FrameInsets(DWORD style, DWORD exStyle, bool menu);

struct WindowClass {
    ATOM atom = 0;
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;  // WS_VISIBLE, WS_DISABLED, WS_MINIMIZE, WS_MAXIMIZE follow the state
    DWORD exStyle = 0;
    HWND parent = nullptr;  // WS_CHILD windows only
    HWND owner = nullptr;  // top-level windows created with a parent window
    UINT_PTR id = 0;  // control id of a child (the hMenu argument)
    HINSTANCE instance = nullptr;
    std::string text;  // UTF-8
    std::vector<uint8_t> extra;  // cbWndExtra bytes, zero-filled
    LONG_PTR userData = 0;
    // Outer frame: screen coordinates for a top-level window, the parent's
    // client coordinates for a child.
    RECT rect{};
    RECT normal{};  // restored frame of a top-level window, also while minimised or maximised
    POINT minPos{-1, -1}, maxPos{-1, -1};
    bool restoreMaximized = false;
    MINMAXINFO limits{};  // the last answer to WM_GETMINMAXINFO
    int clientWidth = 0, clientHeight = 0;
    SurfaceBuffer surface;  // 0x00RRGGBB, clientWidth x clientHeight, top-down
    bool shareSurface = false;  // the surface is to be in the SurfaceMemory's room
    // A new value, unique over all windows, whenever surface pixels change
    // (SurfaceChanged): drawing that remembers what it left in a surface
    // knows from it whether that is still there.
    uint64_t surfaceVersion = 0;
    // Palette emulation: the system-palette slot each surface pixel was drawn
    // from (0: none), made by the first drawing through a realised palette;
    // taggedBox bounds every pixel drawn that way since.
    std::vector<uint8_t> tags;
    RECT taggedBox{};
    bool invalid = false;
    RECT invalidRect{};  // bounding box of the invalid region, client coordinates
    bool erase = false;
    RECT lastPresented{};  // the last rectangle drawn through a DC (tests)
    // While BeginPaint erases the background, what the erase changed is held
    // back (heldBox) and presented with the window's next drawing, or before
    // the thread next waits: a panel that paints all of itself then reaches
    // the screen once, not as a background first and then again as itself.
    bool holdPresents = false;
    RECT heldBox{};
    HMENU systemMenu = nullptr;
    std::vector<HWND> children;  // in creation order
    bool destroying = false;
    bool announced = false;  // the backend has been told of the window

    bool isChild() const { return (style & WS_CHILD) != 0; }
    bool iconic() const { return (style & WS_MINIMIZE) != 0; }
    bool zoomed() const { return (style & WS_MAXIMIZE) != 0; }
    Insets insets() const { return FrameInsets(style, exStyle, false); }
};

// Null for a handle that is not (or no longer) a window.
//
// The rule the core follows: a Window* is good only until the next call that
// may send a message (SendMessageA, a window procedure, WM_ACTIVATE through
// SetActive, QueryLimits, DestroyWindow, a dialog procedure...). The receiver
// may destroy that window or any other, and the record is then gone. Look
// the window up again after such a call, and return when it is null.
Window* Lookup(HWND hwnd);
// Top-level windows, oldest first.
std::vector<HWND> TopLevelWindows();
// Every window, oldest first (parents before their children).
std::vector<HWND> AllWindows();
HWND TopLevelOf(HWND hwnd);
// Whether some window has an invalid region (without making a list: the
// message loop asks before every wait).
bool AnyWindowInvalid();

// Screen position of the client area's top-left corner.
POINT ClientOriginOnScreen(const Window& w);
// Where the toolkit puts a top-level window's frame, and back. A window
// manager draws the same frame around every window it decorates, so a
// captioned window goes where a sizing frame with a caption around its
// client area would start: the clients then stand where the core has them,
// relative to each other (a dialog's modal frame is thinner than the
// panel's sizing frame). Other windows go where their frame is.
POINT ToolkitFramePosition(const Window& w);
POINT FrameFromToolkitPosition(const Window& w, int x, int y);
// Tells the backend: windowChanged for top-level windows, childChanged for children.
void NotifyChanged(const Window& w, unsigned changes);
// Asks WM_GETMINMAXINFO with the layer's defaults and keeps the answer.
MINMAXINFO QueryLimits(HWND hwnd);
// Background colour of the window's class brush (0x00RRGGBB), white without one.
uint32_t ClassBackground(const Window& w);
// Makes hwnd the active window (null: none), sending WM_ACTIVATE to the old
// and the new one; tellBackend is false when the backend reported the change.
void SetActive(HWND hwnd, bool tellBackend);
// The window's system menu, made with the standard items when first needed.
HMENU SystemMenuOf(HWND hwnd);
// A top-level window that can be sized or has a caption keeps the track
// limits of WM_GETMINMAXINFO.
bool HasTrackLimits(const Window& w);
// Moves or sizes a window to the outer frame r (already within limits when
// the caller wanted that) and sends WM_MOVE / WM_SIZE for what changed.
void ApplyFrame(HWND h, RECT r, bool notify);
// The outer rectangle r with its size brought within the window's limits.
RECT WithinLimits(HWND h, RECT r);
enum class Shape { Normal, Minimized, Maximized };
// Minimises, maximises or restores a top-level window.
void SetShape(HWND h, Shape shape);
// Sets or clears WS_VISIBLE after WM_SHOWWINDOW.
void ShowFlag(HWND h, bool visible);

// Messages and timers (message.cpp).
void KillWindowTimers(HWND hwnd);
// The Shift key's state as the toolkit last reported it (NativeKey).
void SetShiftDown(bool down);
// Takes every posted message for which which() holds out of the queue,
// oldest first (which runs under the queue's lock).
std::vector<MSG> TakePostedMessages(const std::function<bool(const MSG&)>& which);
enum class Waited { Message, Quit, Interrupted };
// Waits for the next message of any window; gives up once interrupt is true.
Waited WaitForMessage(MSG& out, const std::function<bool()>& interrupt);
// Takes a WM_PAINT that is due now, if any.
bool TakePaintMessage(MSG& out);
// Sleeps until something wakes the loop: input, a new invalid region, a
// posted message or the backend's wake().
void SleepUntilWoken();
// Remembers the calling thread as the GUI thread (the first one to make a
// class, a window or run the loop).
void NoteGuiThread();
// Whether the calling thread is the GUI thread with a backend showing its
// windows: its writes of the profile between two messages are one turn
// (profile::EndTurn ends it as the next message is taken).
bool InGuiTurn();
void DropPostedMessages(HWND hwnd);
void WakeLoop();
// Is this a live timer's procedure for (hwnd, id)? DispatchMessageA calls
// only those.
bool IsTimerProc(HWND hwnd, UINT_PTR id, TIMERPROC proc);
// Takes the next message that is available now (posted, paint, due timer)
// without blocking; never takes WM_QUIT.
bool TakeAvailableMessage(MSG& out);
// True when PostQuitMessage is pending; its code in *code.
bool QuitPending(int* code);
// Called instead of sleeping whenever a loop finds nothing to do, with the
// milliseconds until the next timer (-1: none). Null: sleep.
void SetIdleHook(std::function<void(int)> hook);

// GDI (dc.cpp): forget the device contexts of a destroyed window.
void ReleaseWindowDcs(HWND hwnd);
// Colour of a COLORREF (RGB, PALETTEINDEX, PALETTERGB) as 0x00RRGGBB.
uint32_t ResolveColor(COLORREF color, HPALETTE palette);
uint32_t BrushColor(HBRUSH brush, bool* hollow);
// Icons registered by name (LoadIconA finds them), and an icon's picture.
HICON FindNamedIcon(const char* name);
HICON AddNamedIcon(const char* name, const Image& image);
Image* IconPicture(HICON icon);

// Menus (menu.cpp).
void DestroyMenuObject(HMENU menu);
struct MenuEntry {
    UINT_PTR id;
    std::string text;
    UINT flags;  // MF_SEPARATOR, MF_GRAYED, MF_DISABLED
};
// The items of a menu in order; empty for a handle that is no menu.
std::vector<MenuEntry> MenuEntries(HMENU menu);

// Resets all state without sending any message (tests).
void ResetWindows();
void ResetMessages();
void ResetGdi();
void ResetMenus();
void ResetSession();

uintptr_t NewHandleValue();

}  // namespace layer::core
