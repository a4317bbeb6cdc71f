// SPDX-License-Identifier: MIT
// soundgen OUT_DIR: writes the gadget's four event sounds into OUT_DIR.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/build/soundgen/soundgen.h"

// Renders the whole set in memory, then writes it file by file into a directory that must already
// exist, stopping with status 1 at the first failure.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: soundgen OUT_DIR\n");
        return 2;
    }
    for (const soundgen::Sound& s : soundgen::MakeSounds()) {
        const std::string path = std::string(argv[1]) + "/" + s.file;
        const std::vector<uint8_t> bytes = soundgen::WavBytes(s.samples);
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so the check below catches a failed open, write or flush.
        f.close();
        if (!f) {
            std::fprintf(stderr, "soundgen: cannot write '%s'\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
