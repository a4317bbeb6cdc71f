// SPDX-License-Identifier: MIT
// Service registry with the defaults used when nothing real is installed,
// and the API calls that only forward to a service.
#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/services.h"

namespace layer {
namespace {

class SteadyClock : public ClockService {
public:
    uint64_t monotonicMs() override {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    // Not std::time: the program's calls of time() come here (see below).
    time_t wallTime() override { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }
};

// No power information: the record says "unknown".
class NoPower : public PowerService {
public:
    BOOL getStatus(SYSTEM_POWER_STATUS& s) override {
        s.ACLineStatus = 255;
        s.BatteryFlag = 255;
        s.BatteryLifePercent = 255;
        s.SystemStatusFlag = 0;
        s.BatteryLifeTime = 0xFFFFFFFFu;
        s.BatteryFullLifeTime = 0xFFFFFFFFu;
        return FALSE;
    }
};

// No sound device: nothing plays; stopping nothing succeeds.
class NoSound : public SoundService {
public:
    BOOL play(const char* name, UINT) override { return name == nullptr ? TRUE : FALSE; }
};

class NoPowerOff : public PowerOffService {
public:
    BOOL requestPowerOff(UINT) override { return FALSE; }
};

class NoSession : public SessionService {
public:
    void endSessionHandled() override {}
};

// Console message box: the text goes to standard error and the first button
// of the box is the answer.
class ConsoleMessageBox : public MessageBoxService {
public:
    int show(HWND, const char* text, const char* caption, UINT type) override {
        std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
        std::fflush(stderr);
        return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
    }
};

class NoFileChooser : public FileChooserService {
public:
    bool chooseOpenFile(HWND, const OPENFILENAMEA&, std::string&) override { return false; }
};

// No notification server: nothing is shown.
class NoNotifications : public NotificationService {
public:
    uint32_t show(const Notice&) override { return 0; }
    void close(uint32_t) override {}
};

template <class Iface, class Default>
class Slot {
public:
    void set(std::shared_ptr<Iface> s) {
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = s ? std::move(s) : std::make_shared<Default>();
    }
    Iface& get() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!current_) current_ = std::make_shared<Default>();
        return *current_;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<Iface> current_;
};

Slot<ClockService, SteadyClock>& clockSlot() {
    static Slot<ClockService, SteadyClock> s;
    return s;
}
Slot<PowerService, NoPower>& powerSlot() {
    static Slot<PowerService, NoPower> s;
    return s;
}
Slot<SoundService, NoSound>& soundSlot() {
    static Slot<SoundService, NoSound> s;
    return s;
}
Slot<PowerOffService, NoPowerOff>& powerOffSlot() {
    static Slot<PowerOffService, NoPowerOff> s;
    return s;
}
Slot<SessionService, NoSession>& sessionSlot() {
    static Slot<SessionService, NoSession> s;
    return s;
}
Slot<MessageBoxService, ConsoleMessageBox>& messageBoxSlot() {
    static Slot<MessageBoxService, ConsoleMessageBox> s;
    return s;
}
Slot<FileChooserService, NoFileChooser>& fileChooserSlot() {
    static Slot<FileChooserService, NoFileChooser> s;
    return s;
}
Slot<NotificationService, NoNotifications>& notificationSlot() {
    static Slot<NotificationService, NoNotifications> s;
    return s;
}

}  // namespace

void SetClockService(std::shared_ptr<ClockService> s) { clockSlot().set(std::move(s)); }
void SetPowerService(std::shared_ptr<PowerService> s) { powerSlot().set(std::move(s)); }
void SetSoundService(std::shared_ptr<SoundService> s) { soundSlot().set(std::move(s)); }
void SetPowerOffService(std::shared_ptr<PowerOffService> s) { powerOffSlot().set(std::move(s)); }
void SetSessionService(std::shared_ptr<SessionService> s) { sessionSlot().set(std::move(s)); }
void SetMessageBoxService(std::shared_ptr<MessageBoxService> s) { messageBoxSlot().set(std::move(s)); }
void SetFileChooserService(std::shared_ptr<FileChooserService> s) { fileChooserSlot().set(std::move(s)); }
void SetNotificationService(std::shared_ptr<NotificationService> s) { notificationSlot().set(std::move(s)); }

ClockService& Clock() { return clockSlot().get(); }
PowerService& Power() { return powerSlot().get(); }
SoundService& Sound() { return soundSlot().get(); }
PowerOffService& PowerOff() { return powerOffSlot().get(); }
SessionService& Session() { return sessionSlot().get(); }
MessageBoxService& MessageBoxes() { return messageBoxSlot().get(); }
FileChooserService& FileChooser() { return fileChooserSlot().get(); }
NotificationService& Notifications() { return notificationSlot().get(); }

time_t time(time_t* out) {
    time_t t = Clock().wallTime();
    if (out) *out = t;
    return t;
}

}  // namespace layer

// The program is linked with --wrap=time: the C library's time(), which the
// modules call for the clock face, reads the layer's clock too, so tests can
// set the time of day.
extern "C" time_t __wrap_time(time_t* out) { return layer::time(out); }

DWORD GetTickCount() { return static_cast<DWORD>(layer::Clock().monotonicMs() & 0xFFFFFFFFu); }

BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status) {
    if (!status) return FALSE;
    // A service that fills only part of the record still leaves defined values.
    status->ACLineStatus = 255;
    status->BatteryFlag = 255;
    status->BatteryLifePercent = 255;
    status->SystemStatusFlag = 0;
    status->BatteryLifeTime = 0xFFFFFFFFu;
    status->BatteryFullLifeTime = 0xFFFFFFFFu;
    return layer::Power().getStatus(*status);
}

BOOL sndPlaySoundA(LPCSTR soundName, UINT flags) { return layer::Sound().play(soundName, flags); }

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return layer::MessageBoxes().show(owner, text ? text : "", caption ? caption : "Error", type);
}
