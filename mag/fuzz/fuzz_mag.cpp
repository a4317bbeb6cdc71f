// SPDX-License-Identifier: MIT
// libFuzzer target for the MAG buffer decoder. Besides the sanitizers it
// checks the decoder's contract: success shows no message, failure exactly one.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "mag/magload.h"
#include "platform/services.h"
#include "testing/fakes.h"

namespace {

layer::testing::RecordingMessageBox* Boxes() {
    static layer::testing::RecordingMessageBox* boxes = [] {
        auto b = std::make_shared<layer::testing::RecordingMessageBox>();
        b->keep = false;
        layer::SetMessageBoxService(b);
        return b.get();
    }();
    return boxes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    layer::testing::RecordingMessageBox* boxes = Boxes();
    boxes->count = 0;
    BITMAPINFO* info = nullptr;
    void* bits = nullptr;
    const int rc = MagDecode(data, size, "fuzz.mag", info, bits);
    if (rc == 0) {
        if (boxes->count != 0 || !info || !bits) __builtin_trap();
        // Touch the whole result so that a short block shows up.
        const BITMAPINFOHEADER& h = info->bmiHeader;
        const size_t bytes = static_cast<size_t>(h.biWidth) * h.biHeight * h.biBitCount / 8;
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < bytes; ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t*>(bits)[i]);
        std::free(info);
        std::free(bits);
    } else if (rc != -1 || boxes->count != 1) {
        __builtin_trap();
    }
    return 0;
}
