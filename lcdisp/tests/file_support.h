// SPDX-License-Identifier: MIT
// Byte-level helpers for the mask file tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/files.h"

namespace lcdtest {

inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline void PutLE32(std::vector<unsigned char>& b, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; k++) b.push_back(static_cast<unsigned char>(u >> (8 * k)));
}

inline int32_t GetLE32(const std::vector<unsigned char>& b, size_t at) {
    return static_cast<int32_t>(b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 |
                                static_cast<uint32_t>(b.at(at + 3)) << 24);
}

// One mask file record as bytes.
inline void AppendRecord(std::vector<unsigned char>& b, int32_t number, int32_t x, int32_t y, int32_t sizex,
                         int32_t sizey, int32_t next, const std::vector<uint16_t>& words) {
    PutLE32(b, number);
    PutLE32(b, x);
    PutLE32(b, y);
    PutLE32(b, sizex);
    PutLE32(b, sizey);
    PutLE32(b, 0);
    PutLE32(b, next);
    for (uint16_t w : words) {
        b.push_back(static_cast<unsigned char>(w));
        b.push_back(static_cast<unsigned char>(w >> 8));
    }
}

}  // namespace lcdtest
