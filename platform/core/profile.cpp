// The profile functions over one INI file standing for WIN.INI.
//
// The file is kept line by line: only section headers and key lines are
// understood, every other byte (comments, blank lines, odd lines, line ends)
// is written back exactly as read. Each write replaces the whole file through
// a temporary file and rename(), so a crash leaves either the old or the new
// file, and a file that exists but cannot be read is never replaced.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/profile_internal.h"
#include "platform/win32.h"

namespace layer::profile {
namespace {

WriteFault g_fault = WriteFault::None;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Around names and values a carriage return (of a CRLF line end) is blank too.
bool IsSpace(char c) { return IsBlank(c) || c == '\r'; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsSpace(s[b])) ++b;
    while (e > b && IsSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Names in the file are kept trimmed, so the caller's name is trimmed too:
// a name passed with blanks around it reads back what it wrote.
bool SameName(const std::string& a, const char* name) {
    const std::string t = Trim(name);
    const char* b = t.c_str();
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

struct Ini {
    std::string bom;  // a UTF-8 byte-order mark, kept
    std::vector<std::string> lines;  // without the '\n'; a CRLF line keeps its '\r'
    bool crlf = false;  // new lines end in CRLF, like the file's first line
    bool finalEol = true;

    std::string newLine(const std::string& text) const { return crlf ? text + "\r" : text; }
    // Before appending after a last line that has no line end: give it one.
    void endLastLine() {
        if (!finalEol && crlf && !lines.empty() && (lines.back().empty() || lines.back().back() != '\r'))
            lines.back() += '\r';
        finalEol = true;
    }
};

// A section header: "[name]" after optional blanks.
bool SectionName(const std::string& line, std::string& name) {
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size() || line[i] != '[') return false;
    size_t close = line.find(']', i + 1);
    name = Trim(line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1));
    return true;
}

// A key line: "key=value"; comment lines (';') are not keys.
bool KeyLine(const std::string& line, std::string& key, std::string& value) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return !key.empty();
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
        ini.lines.push_back(line);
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

ReadStatus ReadWhole(const std::string& path, std::string& out, mode_t* mode) {
    out.clear();
    if (path.empty()) return ReadStatus::Unreadable;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadStatus::Absent : ReadStatus::Unreadable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadStatus::Unreadable;
    }
    if (mode) *mode = st.st_mode & 07777;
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
    }
    ::close(fd);
    // NUL bytes mean a file in another encoding (UTF-16) or not text at all:
    // editing it line by line would damage it.
    if (out.find('\0') != std::string::npos) return ReadStatus::Unreadable;
    return ReadStatus::Ok;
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

bool ReplaceFile(const std::string& path, const std::string& data, bool existed, mode_t mode) {
    namespace fs = std::filesystem;
    std::string target = path;
    // Write through a symbolic link instead of replacing the link.
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved)) target = resolved;
    }
    fs::path dir = fs::path(target).parent_path();
    if (!dir.empty()) fs::create_directories(dir, ec);
    std::string tmpl = (dir.empty() ? std::string(".") : dir.string()) + "/.WIN.INI.XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = g_fault == WriteFault::CreateTemp ? -1 : ::mkstemp(name.data());
    if (fd < 0) return false;
    bool ok = g_fault != WriteFault::Write && WriteAll(fd, data);
    if (ok) ok = ::fchmod(fd, existed ? mode : 0644) == 0;
    if (ok) ok = g_fault != WriteFault::Sync && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) ok = g_fault != WriteFault::Rename && ::rename(name.data(), target.c_str()) == 0;
    if (!ok) ::unlink(name.data());
    return ok;
}

// Finds the value of key in the first section named section that holds it.
bool Find(const Ini& ini, const char* section, const char* key, std::string& value) {
    bool in = false;
    std::string name, k, v;
    for (const std::string& line : ini.lines) {
        if (SectionName(line, name)) {
            in = SameName(name, section);
            continue;
        }
        if (in && KeyLine(line, k, v) && SameName(k, key)) {
            value = v;
            return true;
        }
    }
    return false;
}

// Drops one pair of matching quotes around a value, as the platform does.
std::string Unquote(const std::string& v) {
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
    return v;
}

Ini Load(bool* readable) {
    std::string text;
    ReadStatus st = ReadWhole(Path(), text, nullptr);
    if (readable) *readable = st != ReadStatus::Unreadable;
    return st == ReadStatus::Ok ? Parse(text) : Ini{};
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

}  // namespace

void InjectWriteFault(WriteFault fault) { g_fault = fault; }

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
    if (!Find(Load(nullptr), section, key, value)) return static_cast<UINT>(defaultValue);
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
    Ini ini = Load(nullptr);
    if (!section || !key) {
        std::vector<std::string> items;
        bool in = false;
        std::string name, k, v;
        for (const std::string& line : ini.lines) {
            if (SectionName(line, name)) {
                in = section && SameName(name, section);
                if (!section) items.push_back(name);
                continue;
            }
            if (section && in && KeyLine(line, k, v)) {
                bool seen = false;
                for (const std::string& have : items) seen = seen || SameName(have, k.c_str());
                if (!seen) items.push_back(k);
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
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return FALSE;
    if (std::strchr(section, ']') || Trim(section).empty()) return FALSE;
    if (key && (std::strchr(key, '=') || Trim(key).empty() || Trim(key)[0] == '[' || Trim(key)[0] == ';')) return FALSE;

    const std::string path = Path();
    std::string text;
    mode_t mode = 0644;
    ReadStatus st = ReadWhole(path, text, &mode);
    if (st == ReadStatus::Unreadable) return FALSE;
    Ini ini = st == ReadStatus::Ok ? Parse(text) : Ini{};

    // Locate the section(s) and the key.
    long firstHeader = -1, firstEnd = -1, keyLine = -1;
    bool in = false;
    std::string name, k, v;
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
        if (sections.empty()) return TRUE;
        for (auto it = sections.rbegin(); it != sections.rend(); ++it)
            ini.lines.erase(ini.lines.begin() + static_cast<long>(it->first),
                            ini.lines.begin() + static_cast<long>(it->second));
    } else if (!value) {
        if (keyLine < 0) return TRUE;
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
    return ReplaceFile(path, Serialize(ini), st == ReadStatus::Ok, mode) ? TRUE : FALSE;
}
