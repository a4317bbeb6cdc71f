// SPDX-License-Identifier: MIT
// sndPlaySoundA on the desktop's sound server through libcanberra.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/services.h"

class QObject;

namespace layer {

// The player under the service: starts one sound under an id and reports its
// end through the callback given to the service, possibly on another thread.
class SoundBackend {
public:
    using Finished = std::function<void(uint32_t id, int error)>;  // error 0: played to the end
    virtual ~SoundBackend() = default;
    virtual void setFinished(Finished f) = 0;
    // 0 when the sound started, else a libcanberra error code (CA_ERROR_*).
    virtual int playFile(uint32_t id, const std::string& path) = 0;
    virtual int playEvent(uint32_t id, const char* eventId) = 0;
    virtual void cancel(uint32_t id) = 0;
    virtual bool playing(uint32_t id) = 0;
};

std::unique_ptr<SoundBackend> MakeCanberraBackend();

// The platform's rules on top of a backend: one sound at a time, each call
// replaces the one playing, a null name stops, SND_LOOP repeats until the
// next call, and a file that cannot be played gives the theme's "bell"
// unless SND_NODEFAULT is given. Calls come from the GUI thread; the end of a
// sound is handed back to that thread through its Qt event loop.
class DesktopSoundService : public SoundService {
public:
    enum class Outcome { None, Stopped, File, Bell, Silence, Busy };

    explicit DesktopSoundService(std::unique_ptr<SoundBackend> backend = MakeCanberraBackend());
    ~DesktopSoundService() override;
    BOOL play(const char* name, UINT flags) override;

    // What the last call asked the backend for, and under which id.
    Outcome lastOutcome() const { return last_; }
    uint32_t currentId() const { return current_; }
    bool looping() const { return loop_; }
    // Whether the backend still plays the current sound.
    bool isPlaying() { return current_ && backend_->playing(current_); }

private:
    void onFinished(uint32_t id, int error);  // GUI thread
    BOOL start(bool allowDefault);
    BOOL startBell();
    void stopCurrent();

    std::unique_ptr<SoundBackend> backend_;
    std::unique_ptr<QObject> context_;  // lives on the GUI thread
    uint32_t nextId_ = 1;
    uint32_t current_ = 0;
    Outcome last_ = Outcome::None;
    bool loop_ = false;
    bool currentIsFile_ = false;
    bool allowDefault_ = false;
    std::string file_;

    // SND_SYNC waits here for the end of its sound.
    std::mutex mutex_;
    std::condition_variable cv_;
    uint32_t lastFinished_ = 0;
};

}  // namespace layer
