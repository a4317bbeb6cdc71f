// SPDX-License-Identifier: MIT
// A main window built the way the program builds it: in a data folder with
// the shipped panel files, against a temporary WIN.INI and fake services.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/qolbw95.h"
#include "lcdisp/lcdispw.h"
#include "lcdisp/tests/mask_pixels.h"
#include "platform/core/backend.h"
#include "testing/fakes.h"
#include "testing/files.h"

namespace testsupport {

// The fakes, the temporary folder and WIN.INI of the test support.
using namespace layer::testing;

inline const char kSection[] = "QuolbrixWindows";

inline std::filesystem::path ShippedFile(const char* name) {
    return std::filesystem::path(QUOLBRIX_SOURCE_DIR) / "resources" / name;
}

inline bool PanelFilesShipped() {
    return std::filesystem::exists(ShippedFile("qolbreal.mag")) && std::filesystem::exists(ShippedFile("qolbreal.hsp"));
}

// Copies the shipped picture and hot-spot list into dir.
inline void SeedDataDir(const std::filesystem::path& dir) {
    for (const char* name : {"qolbreal.mag", "qolbreal.hsp"})
        std::filesystem::copy_file(ShippedFile(name), dir / name, std::filesystem::copy_options::overwrite_existing);
}

// The five digits as the requests show them: "d dd dd", '?' for a pattern
// that is no digit.
inline std::string Face(const int32_t* state) {
    std::string out;
    for (int d = 0; d < 5; ++d) {
        int pattern = 0;
        for (int s = 0; s < 7; ++s) pattern |= (state[d * 7 + s] ? 1 : 0) << s;
        char c = '?';
        for (int k = 0; k < 12; ++k)
            if (digit_pat[k] == pattern) c = "0123456789Ab"[k];
        if (d == 1 || d == 3) out += ' ';
        out += c;
    }
    return out;
}

// A picture point of the first mask with this element number.
inline bool PointOfElement(MaskInfo* chain, int number, int& px, int& py) {
    for (MaskInfo* m = chain; m; m = m->next) {
        if (m->number != number || !m->mask) continue;
        for (const lcdtest::MaskPixel p : lcdtest::MaskPixels(*m)) {
            px = p.x;
            py = dibheight - 1 - p.row;
            return true;
        }
    }
    return false;
}

// The digit segments on the window's surface (size mode 1): how many lit
// pixels show `lit`, how many lit ones show another colour, and how many
// unlit ones differ from the picture's unlit digit colour (index 1).
struct DigitPixels {
    int lit = 0, litWrong = 0, unlitWrong = 0;
};
inline DigitPixels CountDigitPixels(const MainWindow& w, uint32_t lit) {
    DigitPixels n;
    int width = 0, height = 0;
    const uint32_t* px = layer::SurfacePixels(w.hWnd, &width, &height);
    if (!px || width != 640 || height != 400) return {0, 1, 1};
    const RGBQUAD& q = w.dibinfo->bmiColors[1];
    const uint32_t unlit = (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
    for (MaskInfo* m = w.MaskChain; m; m = m->next) {
        if (m->number < 101 || m->number > 507 || !m->mask) continue;
        const int digit = m->number / 100 - 1, segment = m->number % 100 - 1;
        const bool on = w.MaskOnOff[digit * 7 + segment] != 0;
        for (const lcdtest::MaskPixel pixel : lcdtest::MaskPixels(*m)) {
            const uint32_t p = px[(399 - pixel.row) * 640 + pixel.x];
            if (on)
                (p == lit ? n.lit : n.litWrong) += 1;
            else
                n.unlitWrong += p != unlit;
        }
    }
    return n;
}

// The element number of each wrong pixel of the elements (size mode 1): lit
// or unlit in the picture otherwise than its element's state asks, or on the
// window's surface px in another colour than its index's.
inline std::vector<int> WrongElementPixels(const MainWindow& w, const uint32_t* px) {
    const RGBQUAD* colours = w.dibinfo->bmiColors;
    const unsigned char* bits = w.dibbits;
    std::vector<int> wrong;
    for (MaskInfo* m = w.MaskChain; m; m = m->next) {
        int slot = -1;
        for (int i = 0; i < Masks; ++i)
            if (MaskRec[i] == m->number) slot = i;
        if (slot < 0 || !m->mask) continue;
        for (const lcdtest::MaskPixel p : lcdtest::MaskPixels(*m)) {
            const int x = p.x, row = p.row, y = 399 - row;
            const unsigned char b = bits[row * 320 + x / 2];
            const int index = x % 2 ? b & 0x0F : b >> 4;
            const RGBQUAD& q = colours[index];
            const uint32_t rgb = (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
            if (((index & 8) != 0) != (w.MaskOnOff[slot] != 0) || px[y * 640 + x] != rgb) wrong.push_back(m->number);
        }
    }
    return wrong;
}

// Removes every queued message, the quit message included.
inline void DrainMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message != WM_QUIT) DispatchMessageA(&msg);
    }
}

// Dispatches what is due now; returns how many timer ticks were among it.
inline int DispatchDue() {
    int ticks = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        if (msg.message == WM_TIMER) ++ticks;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return ticks;
}

// Shared by every test of a suite: one data folder, so that the masks are
// extracted once and later windows load the mask file.
class AppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!PanelFilesShipped()) return;
        dataDir_ = new TempDir();
        SeedDataDir(dataDir_->path());
        Main::hInstance = nullptr;
        Main::hPrevInstance = nullptr;
        Main::nCmdShow = SW_SHOWNORMAL;
        RegisterMainWindowClass();
    }
    static void TearDownTestSuite() {
        UnregisterClassA(MainWindow::szClassName, nullptr);
        delete dataDir_;
        dataDir_ = nullptr;
    }

    void SetUp() override {
        if (!dataDir_) GTEST_SKIP() << "the panel files are missing from resources/";
        cwd_ = std::make_unique<ScopedCurrentDir>(dataDir_->path());
    }
    void TearDown() override {
        if (win) {
            if (IsWindow(win->hWnd)) DestroyWindow(win->hWnd);
            DrainMessages();
            delete win;
            win = nullptr;
        }
        cwd_.reset();
    }

    // Builds the window from the profile as it stands.
    MainWindow& Start() {
        win = new MainWindow();
        return *win;
    }
    HWND hwnd() const { return win->hWnd; }
    std::string FaceShown() const { return Face(win->MaskOnOff); }
    std::string FaceWanted() const { return Face(win->MaskRequest); }
    const RGBQUAD& Colour(int index) const { return win->dibinfo->bmiColors[index]; }

    ScopedWinIni ini;
    FakeServices fakes;
    MainWindow* win = nullptr;

private:
    static inline TempDir* dataDir_ = nullptr;
    std::unique_ptr<ScopedCurrentDir> cwd_;
};

}  // namespace testsupport
