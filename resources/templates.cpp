// SPDX-License-Identifier: MIT
// The gadget's resources: the four dialog templates and the program icon.
// They register themselves when the program starts; the anchor symbol at the
// end keeps this object in the link even though nothing calls into it.

#include <cstdint>

#include "platform/core/resource.h"
#include "platform/win32.h"
#include "resources/dialog_ids.h"
#include "resources/resources.h"

#ifndef QUOLBRIX_VERSION
#error "QUOLBRIX_VERSION comes from project(VERSION) in CMakeLists.txt"
#endif

namespace {

using layer::DialogItemTemplate;
using layer::DialogTemplate;
namespace colour = quolbrix::ids::colour;
namespace setup = quolbrix::ids::setup;
namespace sound = quolbrix::ids::sound;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kModalPopup = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

DialogItemTemplate Item(int id, const char* cls, const char* text, int x, int y, int cx, int cy, DWORD style) {
    return DialogItemTemplate{id, cls, text, x, y, cx, cy, kChild | style};
}

DialogTemplate AboutDialog() {
    DialogTemplate t;
    t.name = "ABOUTDIALOG";
    t.caption = "About Quolbrix";
    t.x = 93, t.y = 22, t.cx = 115, t.cy = 80;
    t.style = kModalPopup | WS_THICKFRAME;
    t.items = {
        Item(-1, "STATIC", "qolbw", 14, 13, 16, 14, SS_ICON),
        Item(-1, "STATIC", "Quolbrix for Windows", 40, 13, 73, 9, SS_LEFT),
        Item(-1, "STATIC", "Ver. " QUOLBRIX_VERSION "  Quolbrix team", 40, 24, 74, 9, SS_LEFT),
        Item(-1, "STATIC", "発光セグメント表示器風の外観", 5, 36, 108, 8, SS_LEFT),
        Item(IDOK, "BUTTON", "OK", 33, 61, 50, 14, BS_PUSHBUTTON | WS_TABSTOP),
    };
    return t;
}

DialogTemplate AppPaletteDialog() {
    DialogTemplate t;
    t.name = "APPPALETTE";
    t.caption = "色調整";
    t.x = 108, t.y = 59, t.cx = 175, t.cy = 111;
    t.style = kModalPopup;
    const DWORD numberBox = WS_BORDER | WS_TABSTOP | ES_LEFT;
    const DWORD button = BS_PUSHBUTTON | WS_TABSTOP;
    const DWORD label = SS_LEFT | WS_GROUP;
    t.items = {
        Item(colour::kList, "COMBOBOX", "", 17, 19, 149, 89, CBS_DROPDOWNLIST | WS_TABSTOP),
        Item(colour::kRedBox, "EDIT", "", 148, 35, 18, 12, numberBox),
        Item(colour::kGreenBox, "EDIT", "", 148, 50, 18, 12, numberBox),
        Item(colour::kBlueBox, "EDIT", "", 148, 65, 18, 12, numberBox),
        Item(colour::kSet, "BUTTON", "設定", 17, 87, 35, 14, button),
        Item(colour::kDefault, "BUTTON", "Default", 75, 87, 35, 14, button),
        Item(IDCANCEL, "BUTTON", "Cancel", 131, 87, 35, 14, button),
        Item(colour::kRedBar, "SCROLLBAR", "", 66, 36, 74, 10, SBS_HORZ),
        Item(colour::kView, "BUTTON", "Button", 18, 37, 35, 38, BS_OWNERDRAW | WS_TABSTOP),
        Item(-1, "STATIC", "選択色", 8, 4, 60, 8, label),
        Item(colour::kGreenBar, "SCROLLBAR", "", 66, 51, 74, 10, SBS_HORZ),
        Item(colour::kBlueBar, "SCROLLBAR", "", 66, 66, 74, 10, SBS_HORZ),
        Item(-1, "STATIC", "", 17, 36, 37, 40, SS_BLACKFRAME),
        Item(-1, "STATIC", "R", 58, 37, 6, 8, label),
        Item(-1, "STATIC", "G", 57, 52, 6, 8, label),
        Item(-1, "STATIC", "B", 58, 67, 6, 8, label),
    };
    return t;
}

DialogTemplate SoundEffectDialog() {
    DialogTemplate t;
    t.name = "SOUNDEFFECT";
    t.caption = "効果音・ＢＧＭ";
    t.x = 109, t.y = 72, t.cx = 196, t.cy = 119;
    t.style = kModalPopup;
    const DWORD button = BS_PUSHBUTTON | WS_TABSTOP;
    const DWORD check = BS_AUTOCHECKBOX | WS_TABSTOP;
    t.items = {
        Item(sound::kList, "COMBOBOX", "", 17, 20, 162, 88, CBS_DROPDOWNLIST | WS_TABSTOP),
        Item(sound::kSet, "BUTTON", "設定", 33, 98, 44, 14, button),
        Item(IDCANCEL, "BUTTON", "Cancel", 109, 99, 44, 14, button),
        Item(-1, "STATIC", "設定するサウンド", 8, 7, 66, 8, SS_LEFT),
        Item(sound::kUse, "BUTTON", "この効果音を使用", 17, 62, 81, 14, check),
        Item(sound::kFile, "EDIT", "", 17, 49, 134, 12, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP),
        Item(-1, "STATIC", "サウンドファイル", 8, 37, 71, 8, SS_LEFT),
        Item(sound::kAllStop, "BUTTON", "全効果音の禁止", 17, 79, 72, 14, check),
        Item(sound::kBrowse, "BUTTON", "参照", 153, 48, 26, 14, button),
        Item(sound::kTest, "BUTTON", "<()", 153, 63, 15, 12, button),
        Item(-1, "STATIC", "Test:", 129, 65, 21, 8, SS_LEFT),
        Item(sound::kStop, "BUTTON", "X", 170, 63, 9, 12, button),
    };
    return t;
}

DialogTemplate SetupDialog() {
    DialogTemplate t;
    t.name = "SETUPDIALOG";
    t.caption = "Quolbrix 動作制御設定";
    t.x = 55, t.y = 17, t.cx = 242, t.cy = 132;
    t.style = kModalPopup | DS_SETFONT;
    t.fontName = "ＭＳ Ｐゴシック";
    t.pointSize = 9;
    const DWORD group = BS_GROUPBOX | WS_GROUP;
    const DWORD radio = BS_AUTORADIOBUTTON;
    const DWORD check = BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP;
    const DWORD label = SS_LEFT | WS_GROUP;
    const DWORD box = WS_BORDER | ES_LEFT | WS_GROUP | WS_TABSTOP;
    const DWORD button = BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP;
    t.items = {
        Item(setup::kCountModeGroup, "BUTTON", "Count Mode", 8, 9, 70, 65, group),
        Item(setup::kManual, "BUTTON", "手動", 16, 26, 60, 12, radio | WS_GROUP),
        Item(setup::kPowerMonitoring, "BUTTON", "電源監視", 16, 42, 60, 12, radio),
        Item(setup::kClock, "BUTTON", "時計", 16, 60, 60, 12, radio),
        Item(setup::kPowerOff, "BUTTON", "活動停止", 12, 88, 60, 12, check),
        Item(setup::kBatteryLife, "BUTTON", "電池残量の計測", 12, 107, 70, 12, check),
        Item(-1, "STATIC", "アクティブ時の作画周期", 84, 13, 106, 8, label),
        Item(setup::kForeground, "EDIT", "", 88, 22, 96, 12, box),
        Item(-1, "STATIC", "非アクティブ時の作画周期", 84, 39, 102, 9, label),
        Item(setup::kBackground, "EDIT", "", 88, 50, 96, 12, box),
        Item(-1, "STATIC", "電池残量(秒)", 84, 73, 60, 8, label),
        Item(setup::kRest, "EDIT", "", 89, 84, 96, 12, box),
        Item(-1, "STATIC", "Windows終了時カウントダウン", 84, 100, 108, 8, label),
        Item(setup::kWait, "EDIT", "", 89, 110, 96, 12, box),
        Item(setup::kSizeGroup, "BUTTON", "サイズ", 196, 9, 38, 59, group),
        Item(setup::kSizeFull, "BUTTON", "1/1", 200, 18, 28, 12, radio | WS_GROUP),
        Item(setup::kSizeThird, "BUTTON", "1/3", 200, 30, 28, 12, radio),
        Item(setup::kSizeFifth, "BUTTON", "1/5", 200, 42, 28, 12, radio),
        Item(setup::kSizeFree, "BUTTON", "自由", 200, 54, 28, 12, radio),
        Item(IDOK, "BUTTON", "設定", 196, 73, 38, 14, button),
        Item(setup::kSave, "BUTTON", "Save", 196, 90, 38, 14, button),
        Item(IDCANCEL, "BUTTON", "Cancel", 196, 107, 38, 14, button),
    };
    return t;
}

const uint8_t kIconFile[] = {
#include "qolbw_icon.inc"
};

bool RegisterAll() {
    quolbrix::RegisterProgramResources();
    return true;
}

const bool registered = RegisterAll();

}  // namespace

void quolbrix::RegisterProgramResources() {
    layer::RegisterDialogTemplate(AboutDialog());
    layer::RegisterDialogTemplate(AppPaletteDialog());
    layer::RegisterDialogTemplate(SoundEffectDialog());
    layer::RegisterDialogTemplate(SetupDialog());
    layer::RegisterIconFile("QOLBW", kIconFile, sizeof kIconFile);
}

// Referenced through the linker (-u) so that this object is always linked.
extern "C" bool quolbrix_resources_anchor() { return registered; }
