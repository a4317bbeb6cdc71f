// SPDX-License-Identifier: MIT
// Any picture header and any rectangles: the DIB calls stay inside the
// picture's rows and the window's surface.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win32.h"
#include "testing/layer.h"

namespace {

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

HDC Surface() {
    static HDC dc = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "FuzzDib";
        RegisterClassA(&wc);
        HWND h = CreateWindowExA(0, "FuzzDib", "", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
        return GetDC(h);
    }();
    return dc;
}

int16_t Take16(const uint8_t*& p, const uint8_t* end) {
    int16_t v = 0;
    if (end - p >= 2) {
        std::memcpy(&v, p, 2);
        p += 2;
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(BITMAPINFOHEADER)) return 0;
    BITMAPINFOHEADER h;
    std::memcpy(&h, data, sizeof h);
    // Keep the picture small enough to allocate; the header may say anything else.
    h.biSize = sizeof h;
    h.biWidth = h.biWidth % 300;
    h.biHeight = h.biHeight % 300;
    std::vector<uint8_t> info(sizeof h + 256 * 4, 0);
    std::memcpy(info.data(), &h, sizeof h);
    const uint8_t* p = data + sizeof h;
    const uint8_t* end = data + size;
    int args[10];
    for (int& a : args) a = Take16(p, end);
    size_t tableBytes = std::min<size_t>(256 * 4, size_t(end - p));
    std::memcpy(info.data() + sizeof h, p, tableBytes);
    p += tableBytes;
    const int64_t width = h.biWidth > 0 ? h.biWidth : 1;
    const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    const int64_t stride = (width * (h.biBitCount ? h.biBitCount : 1) + 31) / 32 * 4;
    std::vector<uint8_t> bits(size_t(stride * (height ? height : 1)), 0);
    std::memcpy(bits.data(), p, std::min<size_t>(bits.size(), size_t(end - p)));
    const auto* bmi = reinterpret_cast<const BITMAPINFO*>(info.data());
    HDC dc = Surface();
    UINT start = UINT(uint16_t(args[6])) % 400, lines = UINT(uint16_t(args[7])) % 400;
    if (start + lines > height) lines = height > start ? UINT(height - start) : 0;
    const uint8_t* first = bits.data() + std::min<int64_t>(start, height ? height - 1 : 0) * stride;
    SetDIBitsToDevice(dc, args[0], args[1], DWORD(uint16_t(args[2])), DWORD(uint16_t(args[3])), args[4], args[5], start,
                      lines, first, bmi, args[8] & 1);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, args[0], args[1], args[2], args[3], args[4], args[5], args[8], args[9], bits.data(), bmi,
                  (args[9] >> 8) & 1, SRCCOPY);
    return 0;
}
