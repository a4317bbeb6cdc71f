// SPDX-License-Identifier: MIT
// Control ids of the program's dialog templates (resources/templates.cpp),
// shared with the dialog procedures that reach the controls by id.
#pragma once

namespace quolbrix::ids {

// "SetupDialog" (dialogs/qolbwdlg.cpp).
namespace setup {
constexpr int kCountModeGroup = 100;
// The count mode buttons, in the order of the modes (manual, power
// monitoring, clock): kManual + mode.
constexpr int kManual = 200;
constexpr int kPowerMonitoring = 201;
constexpr int kClock = 202;
constexpr int kModeCount = 3;
constexpr int kPowerOff = 150;  // 活動停止: flag bit 1
constexpr int kBatteryLife = 151;  // 電池残量の計測: flag bit 2
constexpr int kForeground = 300;
constexpr int kBackground = 301;
constexpr int kRest = 302;
constexpr int kWait = 303;
constexpr int kSizeGroup = 400;
// The size buttons, in the order of the size modes 1 to 4 (1/1, 1/3, 1/5,
// free): kSizeGroup + size mode.
constexpr int kSizeFull = 401;
constexpr int kSizeThird = 402;
constexpr int kSizeFifth = 403;
constexpr int kSizeFree = 404;
constexpr int kSizeCount = 4;
constexpr int kSave = 3;  // beside IDOK and IDCANCEL
}  // namespace setup

// "AppPalette" (palette/appaldlg_dialog.cpp).
namespace colour {
constexpr int kList = 100;
constexpr int kView = 101;  // the owner-drawn sample
constexpr int kDefault = 102;
constexpr int kSet = 103;
// The red, green and blue bars, each with its number box kBoxOfBar above it.
constexpr int kRedBar = 201;
constexpr int kGreenBar = 202;
constexpr int kBlueBar = 203;
constexpr int kRedBox = 301;
constexpr int kGreenBox = 302;
constexpr int kBlueBox = 303;
constexpr int kBoxOfBar = kRedBox - kRedBar;
}  // namespace colour

// "SoundEffect" (sound/sndefect_dialog.cpp).
namespace sound {
constexpr int kList = 100;
constexpr int kAllStop = 101;
constexpr int kSet = 103;
constexpr int kFile = 200;
constexpr int kUse = 201;
constexpr int kBrowse = 202;
constexpr int kTest = 203;
constexpr int kStop = 204;
}  // namespace sound

}  // namespace quolbrix::ids
