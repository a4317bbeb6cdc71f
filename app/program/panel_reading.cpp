// SPDX-License-Identifier: MIT
// What the panel shows, for screen readers: the layer's backend asks for it
// each time the panel was drawn (platform/accessible_reading.h) and sends it
// on as the panel's accessible name and description.
#include <cstdio>
#include <string>

#include "app/qolbw95.h"
#include "platform/accessible_reading.h"

namespace {

// What each lamp means, by request slot from kLamp1 on.
const char* const kLampMeanings[] = {"内部電源", "外部電源", "活動停止", "待機", "稼働中", "終了時カウントダウン",
                                     "残り1分"};

const MainWindow* PanelOf(HWND hwnd) {
    // Word 0 holds a MainWindow only in windows of its class.
    if (GetWindowLongPtrA(hwnd, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&WndProc)) return nullptr;
    const MainWindow* w = dynamic_cast<const MainWindow*>(reinterpret_cast<Window*>(GetWindowLongPtrA(hwnd, 0)));
    return w && w->MaskChain && w->dibinfo ? w : nullptr;
}

bool AllEights(const MainWindow& w) {
    for (int i = 0; i < 35; ++i)
        if (!w.MaskOnOff[i]) return false;
    return true;
}

void Put(char* out, size_t size, const std::string& text) { snprintf(out, size, "%s", text.c_str()); }

}  // namespace

extern "C" int LayerReadWindow(HWND hwnd, int withText, LayerReading* out) {
    const MainWindow* found = PanelOf(hwnd);
    if (!found || !out) return 0;
    MainWindow& w = *const_cast<MainWindow*>(found);  // CalculateTimer(0) only reads the clock
    uint64_t state = 0;
    for (int i = kLamp1; i <= kLamp9; ++i) state |= uint64_t(w.MaskOnOff[i] != 0) << (i - kLamp1);
    // Whether the face is all eights changes the name only where it means an
    // unknown battery life (a countdown's first tick replaces its eights).
    state |= uint64_t(w.Internal != 0) << 8 | uint64_t(w.ExecutionMode & 3) << 9 |
             uint64_t((w.ExecutionFlag & 2) != 0) << 11 | uint64_t(w.BatteryLifeShown() && AllEights(w)) << 12;
    out->state = state;
    // The count drawn, in the units the name says (minutes, or seconds).
    if (w.ExecutionMode == 2 || w.BatteryLifeShown())
        out->value = static_cast<uint64_t>(w.LastCount / 100);
    else
        out->value = w.Internal ? static_cast<uint64_t>(w.CalculateTimer(0) / 100) : 0;
    if (!withText) return 1;

    char name[128];
    if (w.ExecutionMode == 2) {
        const LONG c = w.LastCount;  // hours * 6000 + minutes * 100 + seconds
        snprintf(name, sizeof name, "%ld時%02ld分", static_cast<long>(c / 6000), static_cast<long>(c / 100 % 60));
    } else if (w.BatteryLifeShown()) {
        const LONG minutes = w.LastCount / 100;  // minutes * 100 + seconds
        if (AllEights(w))
            snprintf(name, sizeof name, "電池残量 不明");
        else
            snprintf(name, sizeof name, "電池残量 %ld時間%02ld分", static_cast<long>(minutes / 60),
                     static_cast<long>(minutes % 60));
    } else if (w.Internal == 0) {
        snprintf(name, sizeof name, "停止中");
    } else {
        const LONG c = w.CalculateTimer(0);  // hundredths
        snprintf(name, sizeof name, "残り %ld分%02ld秒", static_cast<long>(c / 6000), static_cast<long>(c / 100 % 60));
    }
    std::string lamps;
    for (int i = kLamp1; i <= kLamp9; ++i) {
        if (!w.MaskOnOff[i]) continue;
        if (!lamps.empty()) lamps += "、";
        lamps += kLampMeanings[i - kLamp1];
    }
    Put(out->name, sizeof out->name, name);
    Put(out->description, sizeof out->description, lamps);
    return 1;
}
