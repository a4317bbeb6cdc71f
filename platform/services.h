// SPDX-License-Identifier: MIT
// The layer's services that reach the outside world. Each sits behind a small
// interface so that tests can install fakes; the Qt backend installs the real
// ones at start-up, and the core falls back to simple working defaults when
// none is installed.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "win32.h"

namespace layer {

// Monotonic milliseconds for GetTickCount (truncated to 32 bits there, so it
// wraps as the platform's does) and wall-clock seconds for layer::time().
class ClockService {
public:
    virtual ~ClockService() = default;
    virtual uint64_t monotonicMs() = 0;
    virtual time_t wallTime() = 0;
};

// GetSystemPowerStatus. Fills the record; returns FALSE when nothing could
// be read (the record then says AC 255 and an unknown life time).
class PowerService {
public:
    virtual ~PowerService() = default;
    virtual BOOL getStatus(SYSTEM_POWER_STATUS& status) = 0;
};

// sndPlaySoundA: name null stops the sound playing. Must return at once for
// SND_ASYNC and never block or show anything when no sound device exists.
class SoundService {
public:
    virtual ~SoundService() = default;
    virtual BOOL play(const char* name, UINT flags) = 0;
};

// ExitWindowsEx: asks the system to power off. Returns TRUE when the request
// was accepted. The core then delivers the end-of-session messages itself.
class PowerOffService {
public:
    virtual ~PowerOffService() = default;
    virtual BOOL requestPowerOff(UINT flags) = 0;
};

// The end of the desktop session or a system shutdown. The service watches
// for it and calls layer::DeliverEndSession() on the GUI thread; the core
// then tells the service when the application has finished its last work.
class SessionService {
public:
    virtual ~SessionService() = default;
    // Called once the application has answered WM_ENDSESSION (TRUE), so that
    // the service may release what held the shutdown back.
    virtual void endSessionHandled() = 0;
};

// A notification of the desktop's: a summary, a body, optional actions and
// an urgency. The window's message tells the program which action the user
// chose: wParam is the action's index, lParam the notice's id.
struct Notice {
    enum class Urgency { Low, Normal, Critical };
    std::string summary;  // UTF-8, as all texts here
    std::string body;
    std::vector<std::string> actions;  // the buttons' labels, in order
    Urgency urgency = Urgency::Normal;
    HWND window = nullptr;
    UINT message = 0;
};

// The desktop's notifications. show() returns at once with an id of the
// layer's own (0 when nothing will be shown) and reaches the server in the
// background; with no server nothing changes and nothing waits. close()
// takes a notice away (one already gone or never shown is no fault).
// Called on the GUI thread; the chosen actions arrive there as posted
// messages.
class NotificationService {
public:
    virtual ~NotificationService() = default;
    virtual uint32_t show(const Notice& notice) = 0;
    virtual void close(uint32_t id) = 0;
};

// MessageBoxA. Returns the id of the button chosen (IDOK for MB_OK).
class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    virtual int show(HWND owner, const char* text, const char* caption, UINT type) = 0;
};

// GetOpenFileNameA. filter is the record's double-zero-terminated list of
// description and pattern pairs; the chosen full path goes into path.
// Returns false when the user cancelled.
class FileChooserService {
public:
    virtual ~FileChooserService() = default;
    virtual bool chooseOpenFile(HWND owner, const OPENFILENAMEA& ofn, std::string& path) = 0;
};

// Wall-clock seconds from the clock service, in place of the C library's
// time(); localtime() turns them into the local time. Lets tests set the
// time of day.
time_t time(time_t* out);

// Installing a service replaces the previous one (pass null for the
// default). The layer keeps the object alive until it is replaced.
void SetClockService(std::shared_ptr<ClockService> s);
void SetPowerService(std::shared_ptr<PowerService> s);
void SetSoundService(std::shared_ptr<SoundService> s);
void SetPowerOffService(std::shared_ptr<PowerOffService> s);
void SetSessionService(std::shared_ptr<SessionService> s);
void SetMessageBoxService(std::shared_ptr<MessageBoxService> s);
void SetFileChooserService(std::shared_ptr<FileChooserService> s);
void SetNotificationService(std::shared_ptr<NotificationService> s);

ClockService& Clock();
PowerService& Power();
SoundService& Sound();
PowerOffService& PowerOff();
SessionService& Session();
MessageBoxService& MessageBoxes();
FileChooserService& FileChooser();
NotificationService& Notifications();

// Sends WM_QUERYENDSESSION and then WM_ENDSESSION to every top-level window
// (the latter with TRUE unless a window refused the first), tells the session
// service, and returns whether the session may end. When the session ends it
// then ends the process through the exit hook below; it does so at most once
// per process.
BOOL DeliverEndSession(LPARAM reason);

// How the process ends once the session has ended (default: flush stdio and
// std::exit with the code). Tests install a hook that records the call and
// returns; pass null for the default.
void SetProcessExitHook(std::function<void(int)> hook);

}  // namespace layer
