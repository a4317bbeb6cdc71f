// SPDX-License-Identifier: MIT
// The program's templates and icon as registered at start-up, and the icon
// decoder against broken files.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "platform/core/backend.h"
#include "platform/core/resource.h"
#include "platform/win32.h"
#include "resources/resources.h"
#include "resources/tests/icon_colours.h"

namespace {

std::vector<uint8_t> IconFileBytes() {
    std::ifstream in(QUOLBRIX_ICON_FILE, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(Templates, AreFoundWithoutRegardToCase) {
    for (const char* name :
         {"AboutDialog", "ABOUTDIALOG", "AppPalette", "apppalette", "SetupDialog", "SoundEffect", "SOUNDEFFECT"})
        EXPECT_NE(layer::FindDialogTemplate(name), nullptr) << name;
    EXPECT_EQ(layer::FindDialogTemplate("Sound Effect"), nullptr);
    EXPECT_EQ(layer::FindDialogTemplate(nullptr), nullptr);
}

struct Expected {
    const char* name;
    const char* caption;
    int x, y, cx, cy;
    size_t controls;
    const char* font;
};

TEST(Templates, CarryTheirCaptionsGeometryAndControls) {
    const Expected all[] = {
        {"AboutDialog", "About Quolbrix", 93, 22, 115, 80, 5, ""},
        {"AppPalette", "色調整", 108, 59, 175, 111, 16, ""},
        {"SoundEffect", "効果音・ＢＧＭ", 109, 72, 196, 119, 12, ""},
        {"SetupDialog", "Quolbrix 動作制御設定", 55, 17, 242, 132, 22, "ＭＳ Ｐゴシック"},
    };
    for (const auto& e : all) {
        const layer::DialogTemplate* t = layer::FindDialogTemplate(e.name);
        ASSERT_NE(t, nullptr) << e.name;
        EXPECT_EQ(t->caption, e.caption) << e.name;
        EXPECT_EQ((std::vector<int>{t->x, t->y, t->cx, t->cy}), (std::vector<int>{e.x, e.y, e.cx, e.cy})) << e.name;
        EXPECT_EQ(t->items.size(), e.controls) << e.name;
        EXPECT_EQ(t->fontName, e.font) << e.name;
        const DWORD popup = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        EXPECT_EQ(t->style & popup, popup) << e.name;
        for (const auto& item : t->items) {
            EXPECT_EQ(item.style & (WS_CHILD | WS_VISIBLE), DWORD(WS_CHILD | WS_VISIBLE)) << e.name << " " << item.id;
            // No template has a default push button.
            if (item.className == "BUTTON") {
                EXPECT_NE(item.style & BS_TYPEMASK, DWORD(BS_DEFPUSHBUTTON));
            }
        }
    }
    EXPECT_EQ(layer::FindDialogTemplate("SetupDialog")->pointSize, 9);
    EXPECT_NE(layer::FindDialogTemplate("AboutDialog")->style & WS_THICKFRAME, 0u);
}

TEST(Templates, AboutBoxShowsTheProjectVersion) {
    const layer::DialogTemplate* t = layer::FindDialogTemplate("AboutDialog");
    ASSERT_NE(t, nullptr);
    ASSERT_GE(t->items.size(), 3u);
    EXPECT_EQ(t->items[1].text, "Quolbrix for Windows");
    EXPECT_EQ(t->items[2].text, std::string("Ver. ") + QUOLBRIX_PROJECT_VERSION + "  Quolbrix team");
}

TEST(Templates, IdsAreUniqueAndTheAcceptButtonsAreAsTheDialogsExpect) {
    for (const char* name : {"AboutDialog", "AppPalette", "SoundEffect", "SetupDialog"}) {
        std::set<int> ids;
        for (const auto& item : layer::FindDialogTemplate(name)->items)
            if (item.id != -1) {
                EXPECT_TRUE(ids.insert(item.id).second) << name << " id " << item.id;
            }
    }
    auto has = [](const char* name, int id) {
        for (const auto& item : layer::FindDialogTemplate(name)->items)
            if (item.id == id) return true;
        return false;
    };
    EXPECT_FALSE(has("AppPalette", IDOK));
    EXPECT_FALSE(has("SoundEffect", IDOK));
    EXPECT_TRUE(has("SetupDialog", IDOK));
    EXPECT_TRUE(has("AboutDialog", IDOK));
}

TEST(Templates, SetupRadioButtonsAreGroupedAndNotTabStops) {
    const auto& items = layer::FindDialogTemplate("SetupDialog")->items;
    for (const auto& item : items) {
        if ((item.style & BS_TYPEMASK) != BS_AUTORADIOBUTTON || item.className != "BUTTON") continue;
        EXPECT_EQ(item.style & WS_TABSTOP, 0u) << item.id;
        const bool first = item.id == 200 || item.id == 401;
        EXPECT_EQ((item.style & WS_GROUP) != 0, first) << item.id;
    }
}

TEST(Icon, IsThirtyTwoSquareRedOnBlackAndLoadsByEitherName) {
    const layer::Image* icon = layer::FindIcon("qolbw");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(layer::FindIcon("QOLBW"), icon);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    icontest::IconColours n;
    for (uint32_t p : icon->pixels) n.Add(p);
    EXPECT_GT(n.red, 100);
    EXPECT_GT(n.black, 300);
    EXPECT_EQ(n.other, 0);
    HICON h = LoadIconA(nullptr, "qolbw");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LoadIconA(nullptr, "QOLBW"), h);
    const layer::Image* img = layer::IconImage(h);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->pixels, icon->pixels);
}

TEST(Icon, FileIsA16ColourBitmap) {
    std::vector<uint8_t> bytes = IconFileBytes();
    ASSERT_GE(bytes.size(), 22u + 40u);
    EXPECT_EQ(bytes[6], 32);  // width
    EXPECT_EQ(bytes[7], 32);  // height
    EXPECT_EQ(bytes[8], 16);  // colours
    EXPECT_EQ(bytes[22 + 14], 4);  // bits per pixel
}

TEST(Icon, BrokenFilesAreRefusedWithAMessage) {
    const std::vector<uint8_t> good = IconFileBytes();
    ASSERT_FALSE(good.empty());
    layer::Image out;
    std::string error;
    ASSERT_TRUE(layer::DecodeIconFile(good.data(), good.size(), out, &error));

    std::vector<std::vector<uint8_t>> broken;
    for (size_t n : {size_t(0), size_t(5), size_t(21), size_t(40), good.size() - 129, good.size() - 1})
        broken.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    auto patched = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> b = good;
        b[at] = v;
        return b;
    };
    broken.push_back(patched(2, 2));  // a cursor file, not an icon
    broken.push_back(patched(4, 0));  // no pictures
    broken.push_back(patched(18, 0xFF));  // picture offset past the end
    broken.push_back(patched(14, 0xFF));  // picture size past the end
    broken.push_back(patched(22 + 14, 5));  // 5 bits per pixel
    broken.push_back(patched(22 + 16, 1));  // compressed
    broken.push_back(patched(22 + 32, 200));  // colour table larger than 4 bits allow
    broken.push_back(patched(22 + 11, 0x7F));  // huge height
    for (size_t i = 0; i < broken.size(); ++i) {
        error.clear();
        EXPECT_FALSE(layer::DecodeIconFile(broken[i].data(), broken[i].size(), out, &error)) << "case " << i;
        EXPECT_FALSE(error.empty()) << "case " << i;
    }
    EXPECT_FALSE(layer::DecodeIconFile(nullptr, 100, out, &error));
    EXPECT_FALSE(layer::RegisterIconFile("broken", broken[0].data(), broken[0].size()));
    EXPECT_EQ(layer::FindIcon("broken"), nullptr);
}

TEST(Icon, ReRegistrationBringsItBackAfterTheCoreForgotIt) {
    quolbrix::RegisterProgramResources();
    EXPECT_NE(LoadIconA(nullptr, "qolbw"), nullptr);
}

}  // namespace
