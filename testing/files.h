// SPDX-License-Identifier: MIT
// Files and folders for tests: a temporary folder, a current directory and a
// WIN.INI that last as long as the object.
#pragma once

#include <filesystem>
#include <string>

namespace layer::testing {

// A fresh folder under the system's temporary folder, removed with all it
// holds at the end (also when a test made it read-only). Throws when no
// folder can be made.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "quolbrix-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    // The full name of a file in the folder.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Makes dir the current directory and goes back at the end.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::filesystem::path& dir);
    ~ScopedCurrentDir();
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::filesystem::path old_;
};

// Points the profile functions at an empty WIN.INI of its own (through
// QUOLBRIX_WININI) and puts the old setting back at the end. Set and Get
// work on one section.
class ScopedWinIni {
public:
    explicit ScopedWinIni(std::string section = "QuolbrixWindows");
    ~ScopedWinIni();
    ScopedWinIni(const ScopedWinIni&) = delete;
    ScopedWinIni& operator=(const ScopedWinIni&) = delete;

    void Set(const std::string& key, const std::string& value);
    // The stored value, or "<absent>".
    std::string Get(const std::string& key) const;
    const std::filesystem::path& file() const { return file_; }

private:
    TempDir dir_;
    std::filesystem::path file_;
    std::string section_;
    std::string old_;
    bool hadOld_ = false;
};

}  // namespace layer::testing
