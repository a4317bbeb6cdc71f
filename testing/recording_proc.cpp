// SPDX-License-Identifier: MIT
#include "testing/recording_proc.h"

namespace layer::testing {

std::vector<Logged>& Log() {
    static std::vector<Logged> log;
    return log;
}

Handler& CurrentHandler() {
    static Handler h;
    return h;
}

LRESULT CALLBACK RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    Log().push_back({h, m, w, l});
    LRESULT r = 0;
    if (CurrentHandler() && CurrentHandler()(h, m, w, l, &r)) return r;
    return DefWindowProcA(h, m, w, l);
}

std::vector<UINT> Messages(HWND h) {
    std::vector<UINT> out;
    for (auto& e : Log())
        if (!h || e.hwnd == h) out.push_back(e.msg);
    return out;
}

int Count(UINT msg, HWND h) {
    int n = 0;
    for (auto& e : Log()) n += e.msg == msg && (!h || e.hwnd == h);
    return n;
}

}  // namespace layer::testing
