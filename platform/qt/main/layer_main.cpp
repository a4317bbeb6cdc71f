// The program entry of every executable made through the layer: the Qt side
// comes up, the real desktop services are installed, and the program's own
// WinMain runs with the command line as one string.
#include <string>

#include "platform/desktop/desktop_services.h"
#include "platform/qt/qt_layer.h"
#include "platform/win32.h"

int main(int argc, char** argv) {
    layer::qt::Scope qt(argc, argv);
    layer::InstallDesktopServices();
    std::string cmdLine = layer::qt::JoinCommandLine(argc, argv);
    return WinMain(layer::qt::InstanceHandle(), nullptr, cmdLine.data(), SW_SHOWNORMAL);
}
