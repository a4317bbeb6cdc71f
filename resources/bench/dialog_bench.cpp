// SPDX-License-Identifier: MIT
// How long opening and closing each of the gadget's dialogs takes: the
// dialog manager alone, and with the Qt widgets on the offscreen platform.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/core/backend.h"
#include "platform/core/dialog_ui.h"
#include "platform/qt/qt_layer.h"
#include "platform/win32.h"
#include "resources/resources.h"

namespace {

const char* const kTemplates[] = {"AboutDialog", "AppPalette", "SoundEffect", "SetupDialog"};

INT_PTR CALLBACK Proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

// Opens the dialog and ends it as soon as its loop is idle.
void OpenAndClose(const char* name) {
    layer::SetModalIdleHook([](HWND dlg) { EndDialog(dlg, 1); });
    INT_PTR r = DialogBoxParamA(nullptr, name, nullptr, Proc, 0);
    layer::SetModalIdleHook(nullptr);
    if (r != 1) std::abort();
}

void BM_DialogHeadless(benchmark::State& state) {
    const char* name = kTemplates[state.range(0)];
    layer::DialogUi* ui = layer::CurrentDialogUi();
    layer::Backend* backend = layer::CurrentBackend();
    layer::SetDialogUi(nullptr);
    layer::SetBackend(nullptr);
    for (auto _ : state) OpenAndClose(name);
    layer::SetBackend(backend);
    layer::SetDialogUi(ui);
    state.SetLabel(name);
}
BENCHMARK(BM_DialogHeadless)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_DialogWithWidgets(benchmark::State& state) {
    const char* name = kTemplates[state.range(0)];
    for (auto _ : state) OpenAndClose(name);
    state.SetLabel(name);
}
BENCHMARK(BM_DialogWithWidgets)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    quolbrix::RegisterProgramResources();
    int qtArgc = 1;
    char name[] = "dialog_bench";
    char* qtArgv[] = {name, nullptr};
    layer::qt::Start(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    layer::qt::Stop();
    return 0;
}
