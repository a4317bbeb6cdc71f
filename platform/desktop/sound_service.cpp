// SPDX-License-Identifier: MIT
#include "platform/desktop/sound_service.h"

#include <canberra.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/desktop/diagnostics.h"

namespace layer {

namespace {

// libcanberra and what it pulls in (the Vorbis decoder, ogg, tdb, ltdl) are
// opened with the first sound rather than at start: most runs play none, and
// loading them would add to every start-up and to the memory. The first
// sound waits for its sound server longer than for the loading.
struct CanberraApi {
    decltype(&ca_context_create) contextCreate = nullptr;
    decltype(&ca_context_destroy) contextDestroy = nullptr;
    decltype(&ca_context_change_props) contextChangeProps = nullptr;
    decltype(&ca_context_play_full) contextPlayFull = nullptr;
    decltype(&ca_context_cancel) contextCancel = nullptr;
    decltype(&ca_context_playing) contextPlaying = nullptr;
    decltype(&ca_proplist_create) proplistCreate = nullptr;
    decltype(&ca_proplist_sets) proplistSets = nullptr;
    decltype(&ca_proplist_destroy) proplistDestroy = nullptr;
    decltype(&ca_strerror) strerror = nullptr;  // for the log only: may be missing
};

template <typename F>
bool Bind(void* lib, const char* name, F& f) {
    f = reinterpret_cast<F>(::dlsym(lib, name));
    return f != nullptr;
}

// Once loaded, for the log's words for an error.
const CanberraApi* g_loaded = nullptr;

// Null when the library is missing: the program then plays nothing and
// says so once.
const CanberraApi* Canberra() {
    static const CanberraApi* const api = []() -> const CanberraApi* {
        void* lib = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = ::dlerror();
            std::fprintf(stderr, "quolbrix: no sounds: %s\n", why ? why : "libcanberra.so.0 not found");
            return nullptr;
        }
        static CanberraApi a;
        const bool ok =
            Bind(lib, "ca_context_create", a.contextCreate) && Bind(lib, "ca_context_destroy", a.contextDestroy) &&
            Bind(lib, "ca_context_change_props", a.contextChangeProps) &&
            Bind(lib, "ca_context_play_full", a.contextPlayFull) && Bind(lib, "ca_context_cancel", a.contextCancel) &&
            Bind(lib, "ca_context_playing", a.contextPlaying) && Bind(lib, "ca_proplist_create", a.proplistCreate) &&
            Bind(lib, "ca_proplist_sets", a.proplistSets) && Bind(lib, "ca_proplist_destroy", a.proplistDestroy);
        if (!ok) {
            std::fprintf(stderr, "quolbrix: no sounds: libcanberra.so.0 lacks a function it should have\n");
            return nullptr;  // the library stays loaded: nothing of it runs
        }
        Bind(lib, "ca_strerror", a.strerror);
        g_loaded = &a;
        return &a;
    }();
    return api;
}

// libcanberra's words for an error, or its number (also when the library
// is not loaded: a test's player).
std::string CanberraError(int error) {
    const char* text = g_loaded && g_loaded->strerror ? g_loaded->strerror(error) : nullptr;
    return text ? std::string(text) + " (" + std::to_string(error) + ")" : "error " + std::to_string(error);
}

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
    CanberraBackend() = default;
    ~CanberraBackend() override {
        if (ctx_) api_->contextDestroy(ctx_);
    }
    void setFinished(Finished f) override { finished_ = std::move(f); }

    int playFile(uint32_t id, const std::string& path) override {
        return playWith(id, CA_PROP_MEDIA_FILENAME, path.c_str(), "never");
    }
    int playEvent(uint32_t id, const char* eventId) override {
        return playWith(id, CA_PROP_EVENT_ID, eventId, "permanent");
    }
    // Without a context nothing was started, so there is nothing to stop.
    void cancel(uint32_t id) override {
        if (ctx_) api_->contextCancel(ctx_, id);
    }
    bool playing(uint32_t id) override {
        int p = 0;
        return ctx_ && api_->contextPlaying(ctx_, id, &p) == CA_SUCCESS && p;
    }

private:
    // Runs on libcanberra's own thread: hand over and touch nothing else.
    static void Done(ca_context*, uint32_t id, int error, void* self) {
        auto* backend = static_cast<CanberraBackend*>(self);
        if (backend->finished_) backend->finished_(id, error);
    }

    // The context, made with the first sound; once made it is kept, once
    // failed it is not tried again.
    bool open() {
        if (ctx_ || tried_) return ctx_ != nullptr;
        tried_ = true;
        api_ = Canberra();
        if (!api_) return false;  // said on stderr
        if (const int r = api_->contextCreate(&ctx_); r != CA_SUCCESS) {
            qCInfo(lcServices, "sounds: libcanberra made no context (%s): no sound is played",
                   CanberraError(r).c_str());
            ctx_ = nullptr;
            return false;
        }
        api_->contextChangeProps(ctx_, CA_PROP_APPLICATION_NAME, "Quolbrix", CA_PROP_APPLICATION_ID, "quolbrix",
                                 nullptr);
        return true;
    }

    int playWith(uint32_t id, const char* key, const char* value, const char* cache) {
        if (!open()) return CA_ERROR_NODRIVER;
        ca_proplist* p = nullptr;
        if (api_->proplistCreate(&p) != CA_SUCCESS) return CA_ERROR_OOM;
        api_->proplistSets(p, key, value);
        api_->proplistSets(p, CA_PROP_MEDIA_ROLE, "event");
        api_->proplistSets(p, CA_PROP_CANBERRA_CACHE_CONTROL, cache);
        int r = api_->contextPlayFull(ctx_, id, p, &CanberraBackend::Done, this);
        api_->proplistDestroy(p);
        return r;
    }

    const CanberraApi* api_ = nullptr;
    ca_context* ctx_ = nullptr;
    bool tried_ = false;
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
    if (r != CA_SUCCESS) {
        qCInfo(lcServices, "sounds: the theme's bell did not start either (%s): silence", CanberraError(r).c_str());
        current_ = 0;
    }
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
    const bool bell = FileUnplayable(r) && allowDefault;
    qCInfo(lcServices, "sounds: %s did not start (%s): %s", file_.c_str(), CanberraError(r).c_str(),
           bell ? "the bell instead" : "silence");
    if (bell) return startBell();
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
        qCInfo(lcServices, "sounds: %s is not a file that can be read: %s", name,
               allowDefault_ ? "the bell instead" : "silence (SND_NODEFAULT)");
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
    const bool bell = currentIsFile_ && FileUnplayable(error) && allowDefault_;
    qCInfo(lcServices, "sounds: %s stopped while playing (%s)%s", currentIsFile_ ? file_.c_str() : "the bell",
           CanberraError(error).c_str(), bell ? ": the bell instead" : "");
    if (bell) startBell();
}

}  // namespace layer
