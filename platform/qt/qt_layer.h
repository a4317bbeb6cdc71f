// SPDX-License-Identifier: MIT
// Start-up of the Qt side of the layer, shared by main() and by in-process
// tests: the QApplication, the fonts, the Qt services (message boxes, file
// chooser) and the backend that shows the core's top-level windows.
//
//     int argc = 1; char* argv[] = {(char*)"test", nullptr};
//     layer::qt::Scope qt(argc, argv);   // or Start(argc, argv) ... Stop()
//     WinMain(layer::qt::InstanceHandle(), nullptr, (char*)"", SW_SHOWNORMAL);
//
// The desktop services (power, sound, power-off, session end) are not part
// of this: main() installs them separately, tests install fakes.
#pragma once

#include <string>

#include "platform/win32.h"

class QWidget;
class QFont;

namespace layer::qt {

// The installed desktop entry's id: application name, desktop file name and
// both parts of WM_CLASS.
inline constexpr char kDesktopId[] = "org.quolbrix.Quolbrix";

// Creates the QApplication unless one exists (argc must outlive Stop()),
// sets the application and desktop file name (kDesktopId), installs the font
// substitutions, the Qt message-box and file-chooser services and the
// backend. Calling it again while started does nothing.
void Start(int& argc, char** argv);
// Uninstalls the backend and the services, drops the window widgets and
// deletes the QApplication if Start() made it.
void Stop();
bool Started();

class Scope {
public:
    Scope(int& argc, char** argv) { Start(argc, argv); }
    ~Scope() { Stop(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// The instance handle main() passes to WinMain: non-null, otherwise opaque.
HINSTANCE InstanceHandle();

// The command line as WinMain receives it: the arguments after the program
// name joined by single blanks.
std::string JoinCommandLine(int argc, char** argv);

// The Qt widget that shows a top-level window of the core, or null. Widgets
// of dialog controls may be parented to it.
QWidget* WidgetFor(HWND hwnd);

// The font a dialog template names: "System" is the desktop's default
// font, other faces go through the substitutions (the Japanese UI face maps
// to IPAPGothic). pointSize <= 0 keeps the default size.
QFont DialogFont(const char* face, int pointSize);

// Installs the font substitutions; Start() calls it.
void InstallFontSubstitutions();

}  // namespace layer::qt
