// SPDX-License-Identifier: MIT
// The profile functions over one INI file standing for WIN.INI.
//
// The file is kept line by line: only section headers and key lines are
// understood, every other byte (comments, blank lines, odd lines, line ends)
// is written back exactly as read. Each write replaces the whole file through
// a temporary file and rename(), so a crash leaves either the old or the new
// file and no reader ever sees half of one; a file that exists but cannot be
// read, or that the user may not write, is never replaced. Writers of all
// processes take turns through a lock file beside the file.
//
// Reads keep the last file read and serve it again while one stat() shows
// the same file in the same state, but only a file that had not changed for
// a while when it was read: timestamps are coarse, and a rewrite of the same
// size within the same tick would leave the stat as it was.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/core/core_state.h"
#include "platform/core/profile_internal.h"
#include "platform/win32.h"

namespace layer::profile {
namespace {

WriteFault g_fault = WriteFault::None;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Around names and values a carriage return (of a CRLF line end) is blank too.
bool IsSpace(char c) { return IsBlank(c) || c == '\r'; }

// Views into the line or name they trim: a read copies nothing but the value
// it finds.
std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsSpace(s[b])) ++b;
    while (e > b && IsSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Names in the file are kept trimmed, so the caller's name is trimmed too:
// a name passed with blanks around it reads back what it wrote.
bool SameName(std::string_view a, std::string_view name) {
    const std::string_view t = Trim(name);
    const char* b = t.data();
    size_t n = t.size();
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// ASCII lower case, as SameName compares.
std::string Folded(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct Ini;

// Where a read file's keys are, made once per file read (not per lookup):
// for each section name asked, the line of each key's first occurrence in
// the sections of that name, in file order.
class Lookup {
public:
    // The line of key in a section named section, or -1.
    long find(const Ini& ini, std::string_view section, std::string_view key);

private:
    std::mutex mutex_;
    bool headers_ = false;
    std::unordered_map<std::string, std::vector<size_t>> headerLines_;  // by folded name
    std::unordered_map<std::string, std::unordered_map<std::string, size_t>> keys_;  // sections asked so far
};

struct Ini {
    std::string bom;  // a UTF-8 byte-order mark, kept
    std::vector<std::string> lines;  // without the '\n'; a CRLF line keeps its '\r'
    bool crlf = false;  // new lines end in CRLF, like the file's first line
    bool finalEol = true;
    // Shared by the copies of a file as read; an edited copy never looks up.
    std::shared_ptr<Lookup> lookup = std::make_shared<Lookup>();

    std::string newLine(const std::string& text) const { return crlf ? text + "\r" : text; }
    // Before appending after a last line that has no line end: give it one.
    void endLastLine() {
        if (!finalEol && crlf && !lines.empty() && (lines.back().empty() || lines.back().back() != '\r'))
            lines.back() += '\r';
        finalEol = true;
    }
};

// A section header: "[name]" after optional blanks.
bool SectionName(std::string_view line, std::string_view& name) {
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size() || line[i] != '[') return false;
    size_t close = line.find(']', i + 1);
    name = Trim(line.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
    return true;
}

// A key line: "key=value"; comment lines (';') are not keys.
bool KeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::string_view t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return !key.empty();
}

long Lookup::find(const Ini& ini, std::string_view section, std::string_view key) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::string_view name;
    if (!headers_) {
        for (size_t i = 0; i < ini.lines.size(); ++i)
            if (SectionName(ini.lines[i], name)) headerLines_[Folded(name)].push_back(i);
        headers_ = true;
    }
    const std::string wanted = Folded(Trim(section));
    auto made = keys_.find(wanted);
    if (made == keys_.end()) {
        auto& keys = keys_[wanted];
        auto headers = headerLines_.find(wanted);
        if (headers != headerLines_.end()) {
            std::string_view k, v;
            for (size_t header : headers->second)
                for (size_t i = header + 1; i < ini.lines.size() && !SectionName(ini.lines[i], name); ++i)
                    if (KeyLine(ini.lines[i], k, v)) keys.emplace(Folded(k), i);
        }
        made = keys_.find(wanted);
    }
    auto at = made->second.find(Folded(Trim(key)));
    return at == made->second.end() ? -1 : static_cast<long>(at->second);
}

Ini Parse(const std::string& text) {
    Ini ini;
    size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        ini.bom = text.substr(0, 3);
        pos = 3;
    }
    bool first = true;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (first && nl != std::string::npos) ini.crlf = !line.empty() && line.back() == '\r';
        first = false;
        ini.lines.push_back(std::move(line));
        if (nl == std::string::npos) {
            ini.finalEol = false;
            break;
        }
        pos = nl + 1;
    }
    return ini;
}

std::string Serialize(const Ini& ini) {
    std::string out = ini.bom;
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        out += ini.lines[i];
        if (i + 1 < ini.lines.size() || ini.finalEol) out += '\n';
    }
    return out;
}

enum class ReadStatus { Ok, Absent, Unreadable };

// A file named through its folder's descriptor: what is checked about the
// folder is what is used, whatever is renamed meanwhile.
class Place {
public:
    Place() = default;
    ~Place() {
        if (dir_ >= 0) ::close(dir_);
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    int dir() const { return dir_; }
    const std::string& base() const { return base_; }
    void set(int dir, std::string base) {
        if (dir_ >= 0) ::close(dir_);
        dir_ = dir;
        base_ = std::move(base);
    }

private:
    int dir_ = -1;  // O_PATH
    std::string base_;
};

// The kernel's fs.protected_symlinks rule, kept whatever the system's
// setting: a link in a sticky folder that anyone may write is followed only
// by its owner or when the folder's owner made it. Another user could plant
// one there, pointing at the follower's own files.
bool MayFollow(int dir, const struct stat& link) {
    struct stat folder {};
    if (::fstat(dir, &folder) != 0) return false;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string::npos) slash = path.size();
        if (slash > i) parts.push_back(path.substr(i, slash - i));
        i = slash + 1;
    }
    return parts;
}

// Finds the folder and name of the file a path names, every symbolic link
// on the way followed by hand under MayFollow, also when the last link
// points at nothing yet: writing creates the link's target instead of
// replacing the link. With create, missing folders on the way are made.
// False with errno (ELOOP for too many links, EACCES for a link refused).
bool Resolve(const std::string& path, bool create, Place& place) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    int fd = ::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<std::string> todo = Components(path);  // in reverse: the next one last
    std::reverse(todo.begin(), todo.end());
    bool trailingSlash = path.back() == '/';
    int hops = 0;
    auto fail = [&](int err) {
        ::close(fd);
        errno = err;
        return false;
    };
    while (!todo.empty()) {
        const std::string c = todo.back();
        todo.pop_back();
        if (c == ".") continue;
        struct stat st {};
        const bool exists = ::fstatat(fd, c.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && S_ISLNK(st.st_mode)) {
            if (++hops > 40) return fail(ELOOP);
            if (!MayFollow(fd, st)) return fail(EACCES);
            char buf[PATH_MAX];
            const ssize_t n = ::readlinkat(fd, c.c_str(), buf, sizeof buf);
            if (n <= 0) return fail(n == 0 ? ENOENT : errno);
            const std::string target(buf, static_cast<size_t>(n));
            std::vector<std::string> more = Components(target);
            for (auto it = more.rbegin(); it != more.rend(); ++it) todo.push_back(*it);
            if (target[0] == '/') {
                ::close(fd);
                fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (fd < 0) return false;
            }
            continue;
        }
        if (todo.empty() && !trailingSlash && c != "..") {
            place.set(fd, c);
            return true;
        }
        if (!exists && !(errno == ENOENT && create && ::mkdirat(fd, c.c_str(), 0777) == 0)) return fail(errno);
        const int next = ::openat(fd, c.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return fail(errno);
        ::close(fd);
        fd = next;
    }
    return fail(EISDIR);  // the path names a folder
}

// What a write needs to know about the file it replaces.
struct FileFacts {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

std::atomic<int> g_fileReads{0};
std::atomic<int> g_lockTimeouts{0};

// Never blocks: a FIFO or a device where the file should be is not opened
// for a read that could wait forever, and counts as unreadable. stat gets
// the state of the file that was read.
// The file itself is never a link here: Resolve followed them, and one put
// in its place since is not followed (O_NOFOLLOW).
ReadStatus ReadWhole(const Place& place, std::string& out, FileFacts* facts, struct stat* stat = nullptr) {
    out.clear();
    ++g_fileReads;
    int fd = ::openat(place.dir(), place.base().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? ReadStatus::Absent : ReadStatus::Unreadable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadStatus::Unreadable;
    }
    if (facts) *facts = {st.st_mode & 07777, st.st_uid, st.st_gid};
    if (stat) *stat = st;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return ReadStatus::Unreadable;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() == static_cast<size_t>(n) && st.st_size > n) out.reserve(static_cast<size_t>(st.st_size) + 1);
    }
    ::close(fd);
    // NUL bytes mean a file in another encoding (UTF-16) or not text at all:
    // editing it line by line would damage it.
    if (out.find('\0') != std::string::npos) return ReadStatus::Unreadable;
    return ReadStatus::Ok;
}

// The last file read, while it may be served again.
struct Snapshot {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    // Who read it: another user may not be allowed to.
    uid_t euid = 0;
    gid_t egid = 0;
    std::shared_ptr<const Ini> ini;
};

std::mutex g_snapshotMutex;
std::shared_ptr<const Snapshot> g_snapshot;  // guarded by g_snapshotMutex

// A file that has not changed for this long before a read has timestamps
// that any later change must move, even on file systems that keep whole or
// even seconds.
constexpr long long kSettleNs = 2'000'000'000;
// A larger file is read each time rather than kept.
constexpr off_t kMaxKeptBytes = off_t(256) << 20;

std::atomic<long long> g_clockAheadNs{0};
std::atomic<long long> g_stampStepNs{1};

long long Ns(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// A timestamp as the cache compares it.
long long Stamp(const timespec& t) {
    const long long ns = Ns(t), step = g_stampStepNs.load();
    return ns - ((ns % step) + step) % step;
}

bool SameFile(const Snapshot& s, const std::string& path, const struct stat& st) {
    return s.path == path && s.dev == st.st_dev && s.ino == st.st_ino && s.size == st.st_size &&
           Stamp(s.mtime) == Stamp(st.st_mtim) && Stamp(s.ctime) == Stamp(st.st_ctim) && s.euid == ::geteuid() &&
           s.egid == ::getegid();
}

void Keep(std::shared_ptr<const Snapshot> snapshot) {
    std::lock_guard<std::mutex> hold(g_snapshotMutex);
    g_snapshot = std::move(snapshot);
}

// Every write of the file drops what the reads keep, whatever the stat says.
void Forget() { Keep(nullptr); }

std::shared_ptr<const Ini> Load() {
    const std::string path = Path();
    std::shared_ptr<const Snapshot> kept;
    {
        std::lock_guard<std::mutex> hold(g_snapshotMutex);
        kept = g_snapshot;
    }
    struct stat st {};
    Place place;
    if (!Resolve(path, false, place)) {
        if (kept) Forget();
        return std::make_shared<const Ini>();
    }
    if (kept && ::fstatat(place.dir(), place.base().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(*kept, path, st))
        return kept->ini;

    // Taken before the read: a change after it gets a later timestamp.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long readNs = Ns(now) + g_clockAheadNs.load();
    std::string text;
    if (ReadWhole(place, text, nullptr, &st) != ReadStatus::Ok) {
        if (kept) Forget();
        return std::make_shared<const Ini>();
    }
    auto ini = std::make_shared<const Ini>(Parse(text));
    // Changed within the last moments: another change within the same tick
    // could keep the stat as it is, so the next read reads the file again.
    const bool settled = Stamp(st.st_mtim) < readNs - kSettleNs && Stamp(st.st_ctim) < readNs - kSettleNs;
    if (settled && st.st_size <= kMaxKeptBytes)
        Keep(std::make_shared<const Snapshot>(
            Snapshot{path, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, ::geteuid(), ::getegid(), ini}));
    else if (kept)
        Forget();
    return ini;
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

constexpr char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kRandomChars = 6;

// ".WIN.INI.XXXXXX" for WIN.INI: six letters or digits after the name.
bool IsTempName(const std::string& name, const std::string& base) {
    const std::string prefix = "." + base + ".";
    if (name.size() != prefix.size() + kRandomChars || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (!std::strchr(kNameChars, name[i]) || name[i] == '\0') return false;
    return true;
}

std::string RandomTempName(const std::string& base) {
    unsigned char r[kRandomChars];
    if (::getrandom(r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
        static unsigned counter = 0;
        uint64_t seed =
            static_cast<uint64_t>(::getpid()) * 2654435761u ^ static_cast<uint64_t>(::time(nullptr)) ^ ++counter;
        for (unsigned char& c : r) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            c = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string name = "." + base + ".";
    for (unsigned char c : r) name += kNameChars[c % (sizeof kNameChars - 1)];
    return name;
}

// Another writer holds the lock only for one read, edit and replace; one that
// holds it longer is stuck, and a save must not freeze the windows for it.
std::atomic<int> g_lockWaitMs{500};

// The lock file ".WIN.INI.lock" beside the file serialises writers across
// processes (and threads: flock belongs to the open file, not the process).
// It is held only for one read, edit and replace (or one turn of writes,
// see Turn); readers never take it, and the kernel drops it when its holder
// dies. While held, the lock file also names the temporary file its holder
// is writing, so that the next writer can remove it after a kill, and
// nothing else. Everything is named through the folder's descriptor.
class WriteLock {
public:
    WriteLock(int dir, const std::string& base, const FileFacts* owner)
        : dir_(::fcntl(dir, F_DUPFD_CLOEXEC, 0)), base_(base), name_("." + base + ".lock") {
        if (dir_ < 0) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_lockWaitMs.load());
        for (int attempt = 0; attempt < 100; ++attempt) {
            writable_ = true;
            fd_ = ::openat(dir_, name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
            if (fd_ < 0 && errno == EACCES) {
                writable_ = false;
                fd_ = ::openat(dir_, name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            }
            if (fd_ < 0) {
                // No lock can be had here (a folder that cannot be written, an odd
                // file in the way); a replace in such a folder fails on its own.
                state_ = State::Unavailable;
                return;
            }
            struct stat st {};
            if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
                Drop();
                state_ = State::Unavailable;
                return;
            }
            // Root writing a user's file: the lock file stays usable for the user.
            // Should that fail, the file goes when released rather than lock the
            // user out of naming their temporary files.
            if (owner && ::geteuid() == 0 && (st.st_uid != owner->uid || st.st_gid != owner->gid) && st.st_uid == 0)
                removeOnDrop_ = ::fchown(fd_, owner->uid, owner->gid) != 0;
            if (!Acquire(deadline)) return;
            // Someone removed the lock file while we waited: lock the new one.
            struct stat now {};
            if (::fstatat(dir_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino &&
                now.st_dev == st.st_dev) {
                state_ = State::Held;
                return;
            }
            Drop();
        }
        state_ = State::TimedOut;
    }
    ~WriteLock() {
        if (state_ == State::Held && removeOnDrop_) ::unlinkat(dir_, name_.c_str(), 0);
        Drop();
        if (dir_ >= 0) ::close(dir_);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    enum class State { Held, Unavailable, Unsupported, TimedOut };
    State state() const { return state_; }

    // Removes the temporary file that a writer killed before its rename left
    // behind, as the lock file names it.
    void RemoveLeftover() {
        if (state_ != State::Held) return;
        char buf[300];
        ssize_t n = ::pread(fd_, buf, sizeof buf - 1, 0);
        if (n <= 0) return;
        std::string name(buf, static_cast<size_t>(n));
        if (!name.empty() && name.back() == '\n') name.pop_back();
        if (!IsTempName(name, base_)) return;
        struct stat st {};
        if (::fstatat(dir_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dir_, name.c_str(), 0);
        Note({});
    }
    // Names the temporary file being written, or nothing. False when a name
    // could not be written: a kill would then leave a file no one removes.
    bool Note(const std::string& name) {
        if (state_ != State::Held || !writable_) return true;
        if (g_fault == WriteFault::LockNote && !name.empty()) return false;
        const std::string text = name.empty() ? std::string() : name + "\n";
        if (::ftruncate(fd_, 0) != 0) return false;
        return text.empty() || ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
    }

private:
    bool Acquire(std::chrono::steady_clock::time_point deadline) {
        int pause = 1;
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                // A file system without locks: write as before, unserialised.
                Drop();
                state_ = State::Unsupported;
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                Drop();
                ++g_lockTimeouts;
                state_ = State::TimedOut;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            pause = std::min(pause * 2, 50);
        }
    }
    void Drop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int dir_;
    std::string base_, name_;
    int fd_ = -1;
    bool writable_ = false;
    bool removeOnDrop_ = false;
    State state_ = State::Unavailable;
};

// A save is a few writes in a row (the keys of a dialog), made on the GUI
// thread in one turn, between two messages it takes: the lock is taken
// once for all of them and kept until the thread takes its next message.
// One that could not be had fails the turn's later writes to the same file
// at once, instead of each waiting again.
struct Turn {
    std::thread::id thread;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string base;
    std::unique_ptr<WriteLock> lock;  // held; null after a timeout
};
std::mutex g_turnMutex;
std::unique_ptr<Turn> g_turn;  // guarded by g_turnMutex

void SyncFolder(int dir) {
    int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// Writes data to a new file beside the target and renames it over the
// target, so that the file is either the old one or the new one, whatever
// happens and whoever reads it meanwhile. errno tells a failure.
bool ReplaceFile(const Place& place, const std::string& data, const FileFacts* old, WriteLock& lock) {
    if (g_fault == WriteFault::CreateTemp) {
        errno = EIO;
        return false;
    }
    const int dir = place.dir();
    std::string name;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        name = RandomTempName(place.base());
        // Named before it exists, so that a kill at any moment leaves nothing
        // the next writer does not know of.
        if (!lock.Note(name)) {
            lock.Note({});
            errno = EIO;
            return false;
        }
        // A new file gets what the umask (or the folder's default ACL) allows;
        // a replaced one its old mode, set below.
        fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, old ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int err = errno;
        lock.Note({});
        errno = err;
        return false;
    }
    errno = EIO;
    bool ok = g_fault != WriteFault::Write && WriteAll(fd, data);
    if (ok && g_fault == WriteFault::Kill) ::_exit(9);
    if (ok && old) {
        // Root editing a user's file keeps it the user's.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && (st.st_uid != old->uid || st.st_gid != old->gid)) {
            // At least the group, or the file would no longer be the user's.
            if (::fchown(fd, old->uid, old->gid) != 0) ok = ::fchown(fd, static_cast<uid_t>(-1), old->gid) == 0;
        }
        if (ok) ok = ::fchmod(fd, old->mode) == 0;
    }
    if (ok) ok = g_fault != WriteFault::Sync && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) ok = g_fault != WriteFault::Rename && ::renameat(dir, name.c_str(), dir, place.base().c_str()) == 0;
    const int err = errno;
    if (!ok) ::unlinkat(dir, name.c_str(), 0);
    lock.Note({});
    if (ok) SyncFolder(dir);
    errno = err;
    return ok;
}

// The platform's code for what errno says about a failed write.
DWORD ErrorOf(int err) {
    switch (err) {
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case EACCES:
        case EPERM:
        case EROFS: return ERROR_ACCESS_DENIED;
        case ENOENT:
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
        default: return ERROR_WRITE_FAULT;
    }
}

// Whether a file the user could write is one they marked read-only: root
// may write anything, so for root no write bit at all means read-only, as
// editors and cp -i take it.
bool ReadOnlyFor(const Place& place, const FileFacts& facts) {
    if (::geteuid() == 0) return (facts.mode & 0222) == 0;
    return ::faccessat(place.dir(), place.base().c_str(), W_OK, AT_EACCESS) != 0;
}

// Reads the file under the write lock, lets edit change its text, and
// writes the result back when it differs. 0, or the platform's error code
// when the file cannot be read or written, or another writer holds the lock
// for too long.
template <typename Edit>
DWORD LockedUpdate(const std::string& path, Edit edit) {
    Place place;
    if (!Resolve(path, true, place)) return ErrorOf(errno);
    struct stat folder {};
    if (::fstat(place.dir(), &folder) != 0) return ErrorOf(errno);

    // The owner of the file as it stands, so that a lock file root creates
    // belongs to the same user.
    struct stat before {};
    FileFacts ownerFacts;
    const bool haveOwner = ::fstatat(place.dir(), place.base().c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0;
    if (haveOwner) ownerFacts = {before.st_mode & 07777, before.st_uid, before.st_gid};

    std::unique_lock<std::mutex> turnHold(g_turnMutex, std::defer_lock);
    std::unique_ptr<WriteLock> own;
    WriteLock* lock = nullptr;
    const bool turns = core::InGuiTurn();
    if (turns) {
        turnHold.lock();
        Turn* t = g_turn.get();
        if (t && t->thread == std::this_thread::get_id() && t->dev == folder.st_dev && t->ino == folder.st_ino &&
            t->base == place.base()) {
            if (!t->lock) return ERROR_LOCK_VIOLATION;
            lock = t->lock.get();
        }
    }
    if (!lock) {
        own = std::make_unique<WriteLock>(place.dir(), place.base(), haveOwner ? &ownerFacts : nullptr);
        const WriteLock::State state = own->state();
        if (turns && (state == WriteLock::State::Held || state == WriteLock::State::TimedOut)) {
            // One turn keeps one file's lock; a write to another file ends it.
            g_turn = std::make_unique<Turn>();
            g_turn->thread = std::this_thread::get_id();
            g_turn->dev = folder.st_dev;
            g_turn->ino = folder.st_ino;
            g_turn->base = place.base();
            if (state == WriteLock::State::Held) g_turn->lock = std::move(own);
        }
        if (state == WriteLock::State::TimedOut) return ERROR_LOCK_VIOLATION;
        lock = own ? own.get() : g_turn->lock.get();
    }
    if (lock->state() == WriteLock::State::TimedOut) return ERROR_LOCK_VIOLATION;
    lock->RemoveLeftover();

    std::string text;
    FileFacts facts;
    ReadStatus st = ReadWhole(place, text, &facts);
    if (st == ReadStatus::Unreadable) return ERROR_ACCESS_DENIED;
    // A rename would replace a file whatever its write bit says: ask first.
    if (st == ReadStatus::Ok && ReadOnlyFor(place, facts)) return ERROR_ACCESS_DENIED;
    std::string out;
    if (!edit(st == ReadStatus::Ok ? Parse(text) : Ini{}, out)) return 0;  // nothing to change
    if (st == ReadStatus::Ok && out == text) return 0;
    const bool replaced = ReplaceFile(place, out, st == ReadStatus::Ok ? &facts : nullptr, *lock);
    const int err = errno;
    Forget();
    return replaced ? 0 : ErrorOf(err);
}

// Finds the value of key in the first section named section that holds it.
bool Find(const Ini& ini, const char* section, const char* key, std::string& value) {
    const long line = ini.lookup->find(ini, section, key);
    std::string_view k, v;
    if (line < 0 || !KeyLine(ini.lines[static_cast<size_t>(line)], k, v)) return false;
    value = v;
    return true;
}

// Drops one pair of matching quotes around a value, as the platform does.
std::string Unquote(const std::string& v) {
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
    return v;
}

// Length of the longest prefix of s that fits in room bytes and ends on a
// UTF-8 character boundary.
size_t FitUtf8(const std::string& s, size_t room) {
    if (s.size() <= room) return s.size();
    size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

DWORD CopyOut(const std::string& s, LPSTR buf, DWORD size) {
    size_t n = FitUtf8(s, size - 1);
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
    return static_cast<DWORD>(n);
}

// A list of zero-terminated strings ending with an extra zero; when it does
// not fit, the last string is cut and the result is size - 2.
DWORD CopyList(const std::vector<std::string>& items, LPSTR buf, DWORD size) {
    if (size < 2) {
        buf[0] = '\0';
        return 0;
    }
    size_t pos = 0;
    for (const std::string& s : items) {
        if (pos + s.size() + 2 <= size) {
            std::memcpy(buf + pos, s.data(), s.size());
            pos += s.size();
            buf[pos++] = '\0';
            continue;
        }
        // pos is at most size - 1 here; the previous terminator may already
        // be the first of the two closing zeros.
        size_t room = pos + 2 <= size ? size - 2 - pos : 0;
        size_t n = FitUtf8(s, room);
        std::memcpy(buf + pos, s.data(), n);
        std::memset(buf + pos + n, 0, size - pos - n);
        return size - 2;
    }
    buf[pos] = '\0';
    return static_cast<DWORD>(pos);
}

bool HasLineBreak(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

// Applies one write to the file's lines. False when nothing changes (the
// key or section to delete is not there).
bool Edit(Ini ini, const char* section, const char* key, const char* value, std::string& out) {
    // Locate the section(s) and the key.
    long firstHeader = -1, firstEnd = -1, keyLine = -1;
    bool in = false;
    std::string_view name, k, v;
    std::vector<std::pair<size_t, size_t>> sections;  // [header, end) of each matching section
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        if (SectionName(ini.lines[i], name)) {
            if (in) sections.back().second = i;
            in = SameName(name, section);
            if (in) sections.push_back({i, ini.lines.size()});
            continue;
        }
        if (in && key && keyLine < 0 && KeyLine(ini.lines[i], k, v) && SameName(k, key)) keyLine = static_cast<long>(i);
    }
    if (!sections.empty()) {
        firstHeader = static_cast<long>(sections[0].first);
        firstEnd = static_cast<long>(sections[0].second);
    }

    if (!key) {
        if (sections.empty()) return false;
        for (auto it = sections.rbegin(); it != sections.rend(); ++it)
            ini.lines.erase(ini.lines.begin() + static_cast<long>(it->first),
                            ini.lines.begin() + static_cast<long>(it->second));
    } else if (!value) {
        if (keyLine < 0) return false;
        ini.lines.erase(ini.lines.begin() + keyLine);
    } else if (keyLine >= 0) {
        std::string line = ini.lines[keyLine];
        bool cr = !line.empty() && line.back() == '\r';
        ini.lines[keyLine] = line.substr(0, line.find('=') + 1) + value + (cr ? "\r" : "");
    } else if (firstHeader >= 0) {
        // After the last key line of the first section, before its trailing blanks.
        long at = firstEnd;
        while (at - 1 > firstHeader && Trim(ini.lines[at - 1]).empty()) --at;
        if (at == static_cast<long>(ini.lines.size())) ini.endLastLine();
        ini.lines.insert(ini.lines.begin() + at, ini.newLine(std::string(key) + "=" + value));
    } else {
        ini.endLastLine();
        ini.lines.push_back(ini.newLine(std::string("[") + section + "]"));
        ini.lines.push_back(ini.newLine(std::string(key) + "=" + value));
        ini.finalEol = true;
    }
    out = Serialize(ini);
    return true;
}

}  // namespace

void InjectWriteFault(WriteFault fault) { g_fault = fault; }

void SetLockWait(int milliseconds) { g_lockWaitMs = milliseconds; }

void EndTurn() {
    std::lock_guard<std::mutex> hold(g_turnMutex);
    if (g_turn && g_turn->thread == std::this_thread::get_id()) g_turn.reset();
}

int FileReads() { return g_fileReads.load(); }

int LockTimeouts() { return g_lockTimeouts.load(); }

void SetReadClockAhead(std::chrono::nanoseconds ahead) { g_clockAheadNs = ahead.count(); }

void SetTimestampStep(std::chrono::nanoseconds step) { g_stampStepNs = std::max<long long>(1, step.count()); }

std::string Path() {
    const char* env = std::getenv("QUOLBRIX_WININI");
    if (env && *env) return env;
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            struct passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || !*home) return {};
        base = std::string(home) + "/.config";
    }
    return base + "/quolbrix/WIN.INI";
}

}  // namespace layer::profile

using namespace layer::profile;

UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue) {
    if (!section || !key) return static_cast<UINT>(defaultValue);
    std::string value;
    if (!Find(*Load(), section, key, value)) return static_cast<UINT>(defaultValue);
    value = Unquote(value);
    if (value.empty()) return static_cast<UINT>(defaultValue);
    // Blanks, an optional sign, decimal digits or "0x" and hex digits; what
    // follows is ignored; the number wraps modulo 2^32.
    size_t i = 0;
    while (i < value.size() && IsBlank(value[i])) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    uint32_t n = 0;
    if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
        for (i += 2; i < value.size(); ++i) {
            char c = value[i];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) break;
            n = n * 16u + static_cast<uint32_t>(d);
        }
    } else {
        for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
            n = n * 10u + static_cast<uint32_t>(value[i] - '0');
    }
    return negative ? 0u - n : n;
}

DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    const std::shared_ptr<const Ini> loaded = Load();
    const Ini& ini = *loaded;
    if (!section || !key) {
        std::vector<std::string> items;
        bool in = false;
        std::string_view name, k, v;
        for (const std::string& line : ini.lines) {
            if (SectionName(line, name)) {
                in = section && SameName(name, section);
                if (!section) items.emplace_back(name);
                continue;
            }
            if (section && in && KeyLine(line, k, v)) {
                bool seen = false;
                for (const std::string& have : items) seen = seen || SameName(have, k);
                if (!seen) items.emplace_back(k);
            }
        }
        return CopyList(items, buffer, size);
    }
    std::string value;
    if (Find(ini, section, key, value)) return CopyOut(Unquote(value), buffer, size);
    std::string def = defaultValue ? defaultValue : "";
    while (!def.empty() && IsBlank(def.back())) def.pop_back();
    return CopyOut(def, buffer, size);
}

BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value) {
    if (!section) return !key && !value ? TRUE : FALSE;
    // A line break or a misplaced bracket or '=' would write other keys or
    // sections into the file than the ones named.
    const bool bad =
        HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) || std::strchr(section, ']') ||
        Trim(section).empty() ||
        (key && (std::strchr(key, '=') || Trim(key).empty() || Trim(key)[0] == '[' || Trim(key)[0] == ';'));
    if (bad) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD error =
        LockedUpdate(Path(), [&](Ini ini, std::string& out) { return Edit(std::move(ini), section, key, value, out); });
    SetLastError(error);
    return error == 0 ? TRUE : FALSE;
}
