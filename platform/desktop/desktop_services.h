// SPDX-License-Identifier: MIT
// Installs the real desktop services (power status, sounds, power-off,
// session end, notifications) into the layer. Called once by main() after the
// QApplication exists.
#pragma once

namespace layer {
void InstallDesktopServices();

// Whether the program was asked to end by SIGINT (Ctrl+C): main() then ends
// with that signal once the program has ended as usual.
bool EndedBySigint();
}  // namespace layer
