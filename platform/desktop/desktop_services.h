// Installs the real desktop services (power status, sounds, power-off,
// session end) into the layer. Called once by main() after the
// QApplication exists.
#pragma once

namespace layer {
void InstallDesktopServices();
}
