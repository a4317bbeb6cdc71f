// SPDX-License-Identifier: MIT
// The program entry of every executable made through the layer: the
// command line is read, the Qt side comes up, the real desktop services are
// installed, and the program's own WinMain runs with the command line as one
// string.
#include <malloc.h>
#include <unistd.h>

#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/desktop/desktop_services.h"
#include "platform/desktop/session_service.h"
#include "platform/qt/main/command_line.h"
#include "platform/qt/main/single_instance.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_layer.h"
#include "platform/qt/qt_services.h"
#include "platform/services.h"
#include "platform/win32.h"

#ifndef LAYER_PROGRAM_VERSION
#define LAYER_PROGRAM_VERSION "0"
#endif

// A program that must run once per session defines this (a D-Bus name).
extern "C" const char* LayerSingleInstanceName() __attribute__((weak));
// The one line --help says of the program.
extern "C" const char* LayerProgramDescription() __attribute__((weak));

namespace {

const char* Env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// Qt ends a program that finds no display with an abort and a paragraph
// about reinstalling it; say it in one line and end with 1 instead.
[[noreturn]] void NoDisplay() {
    const char* display = Env("DISPLAY");
    const char* wayland = Env("WAYLAND_DISPLAY");
    std::fprintf(stderr, "quolbrix: no display to show the window on (DISPLAY=%s, WAYLAND_DISPLAY=%s)\n",
                 display ? display : "unset", wayland ? wayland : "unset");
    std::fflush(stderr);
    _exit(1);
}

bool g_starting = false;
QtMessageHandler g_previousHandler = nullptr;

void StartupMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (g_starting) {
        // The platform plugin's own complaints about the display.
        if (type == QtFatalMsg) NoDisplay();
        if (context.category && std::strncmp(context.category, "qt.qpa.", 7) == 0) return;
    }
    if (g_previousHandler) g_previousHandler(type, context, text);
}

// Before Qt looks: with no display at all there is nothing to try.
bool DisplayConfigured() {
    const char* platform = Env("QT_QPA_PLATFORM");
    if (platform && std::strncmp(platform, "xcb", 3) != 0 && std::strncmp(platform, "wayland", 7) != 0)
        return true;  // offscreen, vnc, ...: the platform knows
    if (platform && std::strncmp(platform, "xcb", 3) == 0) return Env("DISPLAY") != nullptr;
    return Env("DISPLAY") || Env("WAYLAND_DISPLAY");
}

// glibc raises the size from which it serves a block from a mapping of its
// own each time such a block is freed. Qt and the layer free a few large
// images and surfaces while starting; from then on the surface, the palette
// tags, the blit memos and Qt's images would come from the heap, whose freed
// parts stay resident. With the size fixed, large blocks go back when freed. A
// value the user set is kept.
void FixLargeBlockThreshold() {
#ifdef M_MMAP_THRESHOLD
    if (!std::getenv("MALLOC_MMAP_THRESHOLD_")) mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

std::string ProgramName(const char* argv0) {
    const char* slash = argv0 ? std::strrchr(argv0, '/') : nullptr;
    return slash ? slash + 1 : (argv0 && *argv0 ? argv0 : "quolbrix");
}

// The message boxes shown before the main window first appears say why the
// program could not start: each also goes to standard error in one line, for
// whoever started it from a terminal or reads the session's log.
class StartupEcho : public layer::MessageBoxService {
public:
    StartupEcho(std::string program, std::shared_ptr<layer::MessageBoxService> boxes)
        : program_(std::move(program)), boxes_(std::move(boxes)) {}
    int show(HWND owner, const char* text, const char* caption, UINT type) override {
        if (!started_) {
            layer::qt::QtBackend* backend = layer::qt::CurrentQtBackend();
            HWND main = backend ? backend->mainWindow() : nullptr;
            started_ = main && IsWindowVisible(main);
        }
        if (!started_) {
            std::string line = program_ + ": " + caption + ": " + text;
            for (char& c : line)
                if (c == '\n' || c == '\r') c = ' ';
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        }
        return boxes_->show(owner, text, caption, type);
    }

private:
    std::string program_;
    std::shared_ptr<layer::MessageBoxService> boxes_;
    bool started_ = false;
};

int Run(int argc, char** argv, const std::string& program) {
    // Qt's xcb platform takes the start-up id out of the environment.
    const char* startupEnv = Env("DESKTOP_STARTUP_ID");
    const std::string startupId = startupEnv ? startupEnv : "";
    if (!DisplayConfigured()) NoDisplay();
    layer::qt::NoBusLauncherFork();
    layer::GuardSessionManager();
    g_previousHandler = qInstallMessageHandler(StartupMessages);
    g_starting = true;
    layer::qt::Scope qt(argc, argv);
    g_starting = false;
    if (LayerSingleInstanceName && LayerSingleInstanceName()) {
        if (layer::qt::ClaimSingleInstance(LayerSingleInstanceName(), nullptr, startupId) ==
            layer::qt::InstanceRole::Raised)
            return 0;
    }
    layer::SetMessageBoxService(
        std::make_shared<StartupEcho>(program, std::make_shared<layer::qt::QtMessageBoxService>()));
    layer::InstallDesktopServices();
    std::string cmdLine = layer::qt::JoinCommandLine(argc, argv);
    return WinMain(layer::qt::InstanceHandle(), nullptr, cmdLine.data(), SW_SHOWNORMAL);
}

}  // namespace

int main(int argc, char** argv) {
    FixLargeBlockThreshold();
    const std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
    const layer::qt::CommandLineVerdict verdict = layer::qt::ReadCommandLine(
        argc, argv, {program, LAYER_PROGRAM_VERSION, LayerProgramDescription ? LayerProgramDescription() : ""}, stdout,
        stderr);
    if (!verdict.run) return verdict.status;
    const int status = Run(argc, argv, program);
    // Ended by Ctrl+C, after the same orderly end: the signal's own status
    // (130 in a shell), so that whoever started it knows it was stopped.
    if (layer::EndedBySigint()) {
        std::fflush(nullptr);
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
    return status;
}
