#include "platform/desktop/sound_service.h"

#include <canberra.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMetaObject>
#include <QObject>
#include <chrono>

namespace layer {

namespace {

// Errors that say the file is at fault, not the sound server.
bool FileUnplayable(int error) {
    return error == CA_ERROR_NOTFOUND || error == CA_ERROR_CORRUPT || error == CA_ERROR_NOTSUPPORTED ||
           error == CA_ERROR_IO || error == CA_ERROR_ACCESS || error == CA_ERROR_TOOBIG || error == CA_ERROR_INVALID;
}

bool ReadableFile(const char* path) {
    struct stat st;
    return *path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, R_OK) == 0;
}

class CanberraBackend : public SoundBackend {
public:
    CanberraBackend() {
        if (ca_context_create(&ctx_) != CA_SUCCESS) {
            ctx_ = nullptr;
            return;
        }
        ca_context_change_props(ctx_, CA_PROP_APPLICATION_NAME, "Quolbrix", CA_PROP_APPLICATION_ID, "quolbrix",
                                nullptr);
    }
    ~CanberraBackend() override {
        if (ctx_) ca_context_destroy(ctx_);
    }
    void setFinished(Finished f) override { finished_ = std::move(f); }

    int playFile(uint32_t id, const std::string& path) override {
        return playWith(id, CA_PROP_MEDIA_FILENAME, path.c_str(), "never");
    }
    int playEvent(uint32_t id, const char* eventId) override {
        return playWith(id, CA_PROP_EVENT_ID, eventId, "permanent");
    }
    void cancel(uint32_t id) override {
        if (ctx_) ca_context_cancel(ctx_, id);
    }
    bool playing(uint32_t id) override {
        int p = 0;
        return ctx_ && ca_context_playing(ctx_, id, &p) == CA_SUCCESS && p;
    }

private:
    // Runs on libcanberra's own thread: hand over and touch nothing else.
    static void Done(ca_context*, uint32_t id, int error, void* self) {
        auto* backend = static_cast<CanberraBackend*>(self);
        if (backend->finished_) backend->finished_(id, error);
    }

    int playWith(uint32_t id, const char* key, const char* value, const char* cache) {
        if (!ctx_) return CA_ERROR_NODRIVER;
        ca_proplist* p = nullptr;
        if (ca_proplist_create(&p) != CA_SUCCESS) return CA_ERROR_OOM;
        ca_proplist_sets(p, key, value);
        ca_proplist_sets(p, CA_PROP_MEDIA_ROLE, "event");
        ca_proplist_sets(p, CA_PROP_CANBERRA_CACHE_CONTROL, cache);
        int r = ca_context_play_full(ctx_, id, p, &CanberraBackend::Done, this);
        ca_proplist_destroy(p);
        return r;
    }

    ca_context* ctx_ = nullptr;
    Finished finished_;
};

}  // namespace

std::unique_ptr<SoundBackend> MakeCanberraBackend() { return std::make_unique<CanberraBackend>(); }

DesktopSoundService::DesktopSoundService(std::unique_ptr<SoundBackend> backend)
    : backend_(std::move(backend)), context_(std::make_unique<QObject>()) {
    QObject* ctx = context_.get();
    backend_->setFinished([this, ctx](uint32_t id, int error) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lastFinished_ = id;
        }
        cv_.notify_all();
        QMetaObject::invokeMethod(
            ctx, [this, id, error] { onFinished(id, error); }, Qt::QueuedConnection);
    });
}

DesktopSoundService::~DesktopSoundService() {
    // The backend goes first: its last callbacks still find the context.
    backend_.reset();
    context_.reset();
}

void DesktopSoundService::stopCurrent() {
    if (current_) backend_->cancel(current_);
    current_ = 0;
    loop_ = false;
}

BOOL DesktopSoundService::startBell() {
    current_ = nextId_++;
    currentIsFile_ = false;
    loop_ = false;
    int r = backend_->playEvent(current_, "bell");
    last_ = r == CA_SUCCESS ? Outcome::Bell : Outcome::Silence;
    if (r != CA_SUCCESS) current_ = 0;
    return r == CA_SUCCESS;
}

BOOL DesktopSoundService::start(bool allowDefault) {
    current_ = nextId_++;
    currentIsFile_ = true;
    int r = backend_->playFile(current_, file_);
    if (r == CA_SUCCESS) {
        last_ = Outcome::File;
        return TRUE;
    }
    current_ = 0;
    loop_ = false;
    if (FileUnplayable(r) && allowDefault) return startBell();
    last_ = Outcome::Silence;
    return FALSE;
}

BOOL DesktopSoundService::play(const char* name, UINT flags) {
    if (!name) {
        stopCurrent();
        last_ = Outcome::Stopped;
        return TRUE;
    }
    if ((flags & SND_NOSTOP) && current_ && backend_->playing(current_)) {
        last_ = Outcome::Busy;
        return FALSE;
    }
    stopCurrent();
    allowDefault_ = !(flags & SND_NODEFAULT);
    file_ = name;
    BOOL ok;
    if (!ReadableFile(name)) {
        ok = allowDefault_ ? startBell() : FALSE;
        if (!allowDefault_) last_ = Outcome::Silence;
    } else {
        // SND_LOOP always plays asynchronously: the end of a round starts the next.
        loop_ = (flags & SND_LOOP) != 0;
        ok = start(allowDefault_);
    }
    if (ok && !(flags & SND_ASYNC) && !loop_) {
        // SND_SYNC: wait for this sound's end, bounded so that a stuck
        // server cannot hold the program forever.
        uint32_t id = current_;
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::minutes(2), [&] { return lastFinished_ == id; });
    }
    return ok;
}

void DesktopSoundService::onFinished(uint32_t id, int error) {
    if (id != current_) return;  // replaced or stopped since
    if (error == CA_SUCCESS) {
        if (loop_ && currentIsFile_) {
            if (!start(false)) loop_ = false;
            return;
        }
        current_ = 0;
        return;
    }
    current_ = 0;
    loop_ = false;
    // Some formats are found bad only while playing.
    if (currentIsFile_ && FileUnplayable(error) && allowDefault_) startBell();
}

}  // namespace layer
