// SPDX-License-Identifier: MIT
// The real program: WinMain on the offscreen Qt platform, in a data folder
// with the shipped panel files and a temporary WIN.INI.
#include <gtest/gtest.h>
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/tests/app_fixture.h"
#include "platform/core/backend.h"
#include "platform/qt/qt_layer.h"
#include "testing/layer.h"

namespace {

using namespace testsupport;

const char kNotice[] = "maskファイルが無いので生成します。\nちょ～っち時間がかかります";

// Lamp 1's seed point from the hot-spot list.
bool LampOneSeed(const std::filesystem::path& list, int& x, int& y) {
    FILE* fp = fopen(list.c_str(), "r");
    if (!fp) return false;
    char line[200];
    bool found = false;
    while (!found && fgets(line, sizeof line, fp)) {
        int n, sx, sy;
        if (sscanf(line, "%d %d %d", &n, &sx, &sy) == 3 && n == 1) {
            x = sx;
            y = sy;
            found = true;
        }
    }
    fclose(fp);
    return found;
}

// Runs WinMain; whenever its loop has nothing to do, the next step of the
// script runs. A script that stalls ends the loop with code 99.
class ProgramRun {
public:
    using Step = std::function<void()>;
    // prev: the previous instance; not null once the class is registered.
    int Run(std::vector<Step> steps, HINSTANCE prev = nullptr) {
        size_t next = 0;
        int idle = 0;
        layer::testing::SetIdleHandler([&](int) {
            if (next < steps.size()) {
                steps[next++]();
                idle = 0;
            } else if (++idle > 1000) {
                PostQuitMessage(99);
            }
        });
        char cmdLine[] = "";
        const int code = WinMain(layer::qt::InstanceHandle(), prev, cmdLine, SW_SHOWNORMAL);
        layer::testing::SetIdleHandler(nullptr);
        return code;
    }
};

HWND MainHandle() {
    HWND h = GetActiveWindow();
    char title[64] = {};
    if (h) GetWindowTextA(h, title, sizeof title);
    EXPECT_STREQ(title, "Quolbrix for Windows");
    return h;
}

TEST(ProgramTest, StartsExtractsOnceCountsDownOnAClickAndCloses) {
    if (!PanelFilesShipped()) GTEST_SKIP() << "the panel files are missing from resources/";
    TempDir data;
    SeedDataDir(data.path());
    int seedX, seedY;
    ASSERT_TRUE(LampOneSeed(data.path() / "qolbreal.hsp", seedX, seedY));
    ScopedWinIni ini;
    ScopedCurrentDir cwd(data.path());
    int argc = 1;
    char arg0[] = "qolbw95_tests";
    char* argv[] = {arg0, nullptr};
    layer::qt::Scope qt(argc, argv);
    FakeServices fakes;  // after the Qt start-up, which installs its own message boxes

    // First start: the notice, then the mask file is written.
    HWND first = nullptr;
    EXPECT_EQ(ProgramRun().Run({[&] {
        first = MainHandle();
        PostMessageA(first, WM_CLOSE, 0, 0);
    }}),
              0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(fakes.boxes->calls.size(), 1u);
    EXPECT_EQ(fakes.boxes->calls[0].text, kNotice);
    EXPECT_EQ(fakes.boxes->calls[0].caption, "LCDISP System");
    EXPECT_TRUE(std::filesystem::exists(data.path() / "qolbreal.wms"));
    EXPECT_FALSE(IsWindow(first));

    // Second start, with the class of the first still registered: no notice;
    // a click on lamp 1 starts the countdown.
    fakes.boxes->calls.clear();
    HWND hwnd = nullptr;
    std::string face;
    std::vector<int> wrong;  // the element of each wrong pixel
    uint32_t grabbedLamp = 0, surfaceLamp = 0;
    EXPECT_EQ(ProgramRun().Run({
                                   [&] {
                                       hwnd = MainHandle();
                                       layer::NativeMouse(hwnd, WM_LBUTTONDOWN, seedX, seedY, MK_LBUTTON);
                                       layer::NativeMouse(hwnd, WM_LBUTTONUP, seedX, seedY, 0);
                                   },
                                   [&] { fakes.clock->advance(10); },
                                   [&] {
                                       auto* w = dynamic_cast<MainWindow*>(
                                           reinterpret_cast<Window*>(GetWindowLongPtrA(hwnd, 0)));
                                       ASSERT_NE(w, nullptr);
                                       face = Face(w->MaskOnOff);
                                       int width = 0, height = 0;
                                       const uint32_t* px = layer::SurfacePixels(hwnd, &width, &height);
                                       ASSERT_NE(px, nullptr);
                                       ASSERT_EQ(width, 640);
                                       ASSERT_EQ(height, 400);
                                       // Every pixel of every element: lit or unlit in the picture as its
                                       // state asks, and on the surface in that index's colour.
                                       wrong = WrongElementPixels(*w, px);
                                       surfaceLamp = px[seedY * 640 + seedX];
                                       QWidget* widget = layer::qt::WidgetFor(hwnd);
                                       ASSERT_NE(widget, nullptr);
                                       const QImage shot = widget->grab().toImage();
                                       grabbedLamp = shot.pixel(seedX, seedY) & 0xFFFFFFu;
                                   },
                                   [&] { PostMessageA(hwnd, WM_CLOSE, 0, 0); },
                               },
                               layer::qt::InstanceHandle()),
              0);
    EXPECT_TRUE(fakes.boxes->calls.empty()) << "the mask file is loaded";
    EXPECT_EQ(face, "4 59 99");
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " pixels wrong, first in element " << wrong.front();
    EXPECT_NE(surfaceLamp, 0u);
    EXPECT_EQ(grabbedLamp, surfaceLamp) << "the widget shows the surface";
}

}  // namespace
