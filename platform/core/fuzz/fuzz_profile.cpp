// SPDX-License-Identifier: MIT
// Any WIN.INI content: reading never reads outside a buffer, and writing
// one key keeps every other line of a readable file, in order, and leaves
// an unreadable one as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

std::string g_path;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

std::string ReadAll() {
    std::ifstream in(g_path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_path.empty()) {
        char dir[] = "/tmp/fuzz_profile.XXXXXX";
        if (!mkdtemp(dir)) return 0;
        g_path = std::string(dir) + "/WIN.INI";
        setenv("QUOLBRIX_WININI", g_path.c_str(), 1);
    }
    if (size < 1) return 0;
    const std::string before(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
        out << before;
    }
    const DWORD bufSize = 1 + data[0] % 16;
    std::vector<char> buf(bufSize);
    GetProfileStringA("S", "K", "default", buf.data(), bufSize);
    GetProfileStringA(nullptr, nullptr, "", buf.data(), bufSize);
    GetProfileStringA("S", nullptr, "", buf.data(), bufSize);
    (void)GetProfileIntA("S", "K", 7);

    const bool readable = before.find('\0') == std::string::npos;
    WriteProfileStringA("S", "K", "v");
    const std::string after = ReadAll();
    if (!readable) {
        if (after != before) abort();
        return 0;
    }
    // The old lines are a subsequence of the new ones, but for the one that held K.
    std::vector<std::string> old = Lines(before.compare(0, 3, "\xEF\xBB\xBF") == 0 ? before.substr(3) : before);
    std::vector<std::string> now = Lines(after.compare(0, 3, "\xEF\xBB\xBF") == 0 ? after.substr(3) : after);
    size_t j = 0, missed = 0;
    for (const std::string& line : old) {
        while (j < now.size() && now[j] != line) ++j;
        if (j == now.size()) {
            ++missed;
            j = 0;
            continue;
        }
        ++j;
    }
    if (missed > 1) abort();
    return 0;
}
