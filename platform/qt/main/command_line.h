// SPDX-License-Identifier: MIT
// The program's own options, read before anything starts (no display is
// needed to ask for help). Qt's options (-platform, -display, -style, ...)
// are left for Qt.
#pragma once

#include <cstdio>
#include <string>

namespace layer::qt {

struct ProgramInfo {
    std::string name;  // as the user typed it, for the messages
    std::string version;
    std::string description;  // one line for --help
};

// What the arguments ask for: run the program, or end at once with status
// (after --help and --version, which print to out, and after a mistake, said
// on err in one line with a hint to --help).
struct CommandLineVerdict {
    bool run = true;
    int status = 0;
};

CommandLineVerdict ReadCommandLine(int argc, char** argv, const ProgramInfo& info, std::FILE* out, std::FILE* err);

}  // namespace layer::qt
