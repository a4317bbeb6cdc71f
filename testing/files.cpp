// SPDX-License-Identifier: MIT
#include "testing/files.h"

#include <stdlib.h>

#include <stdexcept>
#include <vector>

#include "platform/win32.h"

namespace layer::testing {

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make read-only folders deletable again.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
}

ScopedCurrentDir::ScopedCurrentDir(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
}

ScopedWinIni::ScopedWinIni(std::string section) : file_(dir_.path() / "WIN.INI"), section_(std::move(section)) {
    const char* old = getenv("QUOLBRIX_WININI");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv("QUOLBRIX_WININI", file_.c_str(), 1);
}

ScopedWinIni::~ScopedWinIni() {
    if (hadOld_)
        setenv("QUOLBRIX_WININI", old_.c_str(), 1);
    else
        unsetenv("QUOLBRIX_WININI");
}

void ScopedWinIni::Set(const std::string& key, const std::string& value) {
    WriteProfileStringA(section_.c_str(), key.c_str(), value.c_str());
}

std::string ScopedWinIni::Get(const std::string& key) const {
    char buf[1200];
    GetProfileStringA(section_.c_str(), key.c_str(), "<absent>", buf, sizeof buf);
    return buf;
}

}  // namespace layer::testing
