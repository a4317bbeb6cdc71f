// SPDX-License-Identifier: MIT
// The profile functions on any WIN.INI and any sequence of reads and writes.
//
// The input is the file's content, a line "%%", then one operation per line:
//   W section|key|value   write a value
//   D section|key         delete a key
//   X section             delete a section
//   I section|key|number  write a number as decimal text, read it as an int
//   R section|key|size    read a value into a buffer of that size
//   L section|size        list a section's keys ("*" as section: all sections)
// with the escapes \n \r \\ in names and values. After each operation the
// file is checked against what the operation promises: a write reads back,
// every other key keeps its value, a refused write leaves the file's bytes
// alone, and short buffers get a terminated prefix and nothing beyond.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

std::string g_path;
std::string g_op;  // the operation being checked, for the report

void Fail(const char* what) {
    fprintf(stderr, "profile check failed: %s, after \"%s\"\n", what, g_op.c_str());
    abort();
}

void Setup() {
    if (!g_path.empty()) return;
    // /dev/shm keeps the many small writes off the disk when it exists.
    char dir[] = "/dev/shm/fuzz_profile_ops.XXXXXX";
    char fallback[] = "/tmp/fuzz_profile_ops.XXXXXX";
    const char* made = mkdtemp(dir);
    if (!made) made = mkdtemp(fallback);
    if (!made) Fail("no temporary folder");
    g_path = std::string(made) + "/WIN.INI";
    setenv("QUOLBRIX_WININI", g_path.c_str(), 1);
}

std::string ReadFile() {
    std::ifstream in(g_path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& text) {
    std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A list of zero-terminated names into its strings.
// Empty names are left out.
std::vector<std::string> SplitList(const std::vector<char>& buf, DWORD used) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < used) {
        std::string s(&buf[pos]);
        pos += s.size() + 1;
        if (!s.empty()) out.push_back(s);
    }
    return out;
}

std::vector<std::string> List(const char* section) {
    std::vector<char> buf(1 << 16);
    DWORD n = GetProfileStringA(section, nullptr, "", buf.data(), static_cast<DWORD>(buf.size()));
    if (n >= buf.size() - 2) return {};  // too big to take stock of; never with the input sizes used
    return SplitList(buf, n);
}

const char kMissing[] = "\x01missing";

std::string Read(const std::string& section, const std::string& key) {
    std::vector<char> buf(1 << 16);
    DWORD n = GetProfileStringA(section.c_str(), key.c_str(), kMissing, buf.data(), static_cast<DWORD>(buf.size()));
    if (n >= buf.size() || buf[n] != '\0' || std::strlen(buf.data()) != n) Fail("length of a read");
    return std::string(buf.data(), n);
}

// Every key the file offers, by lower-case section and key, with its value.
using Stock = std::map<std::pair<std::string, std::string>, std::string>;

Stock TakeStock() {
    Stock stock;
    std::vector<std::string> sections = List(nullptr);
    if (sections.size() > 64) sections.resize(64);
    for (const std::string& s : sections) {
        if (s.empty()) continue;
        std::vector<std::string> keys = List(s.c_str());
        if (keys.size() > 64) keys.resize(64);
        for (const std::string& k : keys) stock[{Lower(s), Lower(k)}] = Read(s, k);
    }
    return stock;
}

// The keys of before, except those the predicate lets change, have the same
// values now.
template <typename MayChange>
void Kept(const Stock& before, MayChange mayChange) {
    for (const auto& [name, value] : before) {
        if (mayChange(name)) continue;
        // Read back by the lower-case names: names match without regard to case.
        const std::string now = Read(name.first, name.second);
        if (now != value) {
            fprintf(stderr, "[%s] %s was \"%s\", is \"%s\"\n", name.first.c_str(), name.second.c_str(), value.c_str(),
                    now.c_str());
            Fail("another key changed");
        }
    }
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::string> Fields(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t bar = s.find('|', start);
        std::string field = Unescape(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        // The functions see the text up to its first zero only.
        out.push_back(field.substr(0, field.find('\0')));
        if (bar == std::string::npos) return out;
        start = bar + 1;
    }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Names and values that read back as written: nothing the reader trims or
// unquotes at their ends, no line break, no zero.
bool Plain(const std::string& s) {
    if (s.empty()) return false;
    if (IsBlank(s.front()) || IsBlank(s.back()) || s.back() == '\r') return false;
    if (s.front() == '"' || s.front() == '\'') return false;
    return s.find_first_of("\r\n") == std::string::npos;
}

bool PlainSection(const std::string& s) { return Plain(s) && s.find(']') == std::string::npos; }
bool PlainKey(const std::string& s) {
    return Plain(s) && s.find('=') == std::string::npos && s[0] != '[' && s[0] != ';';
}

DWORD Size(const std::string& s) {
    long v = std::strtol(s.c_str(), nullptr, 10);
    return static_cast<DWORD>(v < 0 ? 0 : v > 300 ? 300 : v);
}

void CheckRead(const std::string& section, const std::string& key, DWORD size) {
    const std::string full = Read(section, key);
    // Exactly size bytes on the heap, so that a byte written beyond shows.
    std::vector<char> buf(size ? size : 1, '\x7f');
    DWORD n = GetProfileStringA(section.c_str(), key.c_str(), kMissing, size ? buf.data() : nullptr, size);
    if (size == 0) {
        if (n != 0) Fail("read into no buffer");
        return;
    }
    if (n >= size || buf[n] != '\0' || std::strlen(buf.data()) != n) Fail("short read not terminated");
    if (full.compare(0, n, buf.data(), n) != 0) Fail("short read is no prefix");
    if (full.size() < size && n != full.size()) Fail("a value that fits was cut");
}

void CheckList(const char* section, DWORD size) {
    std::vector<char> all(1 << 16);
    const DWORD whole = GetProfileStringA(section, nullptr, "", all.data(), static_cast<DWORD>(all.size()));
    if (whole >= all.size() - 2) return;
    std::vector<char> buf(size ? size : 1, '\x7f');
    DWORD n = GetProfileStringA(section, nullptr, "", size ? buf.data() : nullptr, size);
    if (size == 0) {
        if (n != 0) Fail("list into no buffer");
        return;
    }
    if (size == 1) {
        if (n != 0 || buf[0] != '\0') Fail("list into one byte");
        return;
    }
    // A list that fits comes whole, its length without the closing zero;
    // one that does not is cut to size - 2 and ends in two zeros, the last
    // name cut short and filled up with zeros.
    if (whole + 1 <= size) {
        if (n != whole || std::memcmp(buf.data(), all.data(), n + 1) != 0) Fail("a list that fits differs");
        return;
    }
    if (n != size - 2 || buf[n] != '\0' || buf[n + 1] != '\0') Fail("a cut list is not terminated");
    size_t same = 0;
    while (same < n && buf[same] == all[same]) ++same;
    for (size_t i = same; i < n; ++i)
        if (buf[i] != '\0') Fail("a cut list differs");
}

void Run(const std::string& op) {
    g_op = op;
    if (op.size() < 2 || op[1] != ' ') return;
    const std::vector<std::string> f = Fields(op.substr(2));
    const char kind = op[0];
    if (kind == 'R' && f.size() >= 3) {
        CheckRead(f[0], f[1], Size(f[2]));
        return;
    }
    if (kind == 'L' && f.size() >= 2) {
        CheckList(f[0] == "*" ? nullptr : f[0].c_str(), Size(f[1]));
        return;
    }
    const bool write = (kind == 'W' || kind == 'I') && f.size() >= 3;
    const bool del = kind == 'D' && f.size() >= 2;
    const bool drop = kind == 'X' && !f.empty();
    if (!write && !del && !drop) return;

    const std::string& section = f[0];
    std::string value = write ? f[2] : std::string();
    long number = 0;
    if (kind == 'I') {
        number = std::strtol(value.c_str(), nullptr, 10);
        if (number < INT32_MIN || number > INT32_MAX) number = 0;
        value = std::to_string(number);
    }
    const std::string before = ReadFile();
    const Stock stock = TakeStock();
    const BOOL ok =
        WriteProfileStringA(section.c_str(), drop ? nullptr : f[1].c_str(), write ? value.c_str() : nullptr);
    if (!ok) {
        if (ReadFile() != before) Fail("a refused write changed the file");
        // Only names the platform cannot store, or a file it cannot read, are refused.
        const bool zero = before.find('\0') != std::string::npos;
        if (!zero && PlainSection(section) && (drop || PlainKey(f[1])) && (!write || Plain(value)))
            Fail("a plain write was refused");
        return;
    }
    // A name with blanks around it lands in the file as the name without
    // them, so keys of that name may change too.
    const std::string s = Lower(Trim(section)), k = drop ? std::string() : Lower(Trim(f[1]));
    if (drop) {
        Kept(stock, [&](const auto& name) { return name.first == s; });
        for (const auto& [name, v] : stock)
            if (PlainSection(section) && name.first == s && Read(name.first, name.second) != kMissing)
                Fail("a key outlived its section");
        return;
    }
    Kept(stock, [&](const auto& name) { return name.first == s && name.second == k; });
    if (write && PlainSection(section) && PlainKey(f[1]) && Plain(value)) {
        if (Read(section, f[1]) != value) Fail("a written value reads back otherwise");
        // Writing the same again changes nothing.
        const std::string once = ReadFile();
        if (!WriteProfileStringA(section.c_str(), f[1].c_str(), value.c_str()) || ReadFile() != once)
            Fail("a repeated write changed the file");
        if (kind == 'I' && static_cast<INT>(GetProfileIntA(section.c_str(), f[1].c_str(), -7)) != number)
            Fail("a written number reads back otherwise");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find("\n%%\n");
    const std::string file = input.substr(0, split);
    const std::string script = split == std::string::npos ? std::string() : input.substr(split + 4);
    WriteFile(file);
    // The plain reads first: any file is read without harm.
    CheckList(nullptr, 300);
    CheckRead("QuolbrixWindows", "Timer", 8);
    (void)GetProfileIntA("QuolbrixWindows", "Timer", 300);
    std::istringstream ops(script);
    std::string op;
    for (int count = 0; count < 16 && std::getline(ops, op); ++count) Run(op);
    return 0;
}
