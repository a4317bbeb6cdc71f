// SPDX-License-Identifier: MIT
// The warnings through the desktop's notifications: one minute before the
// panel powers the machine off (with 中止 and 表示), and the arrival at zero
// without a power-off. The timer engine decides when; the layer's
// notification service sends them.
#include <cstdio>
#include <ctime>
#include <string>

#include "app/qolbw95.h"

#ifndef _WIN32
#include "platform/services.h"
#endif

namespace {

// The actions of the one-minute notice, by their index in the message.
const char* const kNoticeActions[] = {"中止", "表示"};
constexpr WPARAM kActionCancel = 0;
constexpr WPARAM kActionShow = 1;

#ifdef _WIN32
// The Windows build shows none: a Windows port would show a balloon of a
// tray icon (Shell_NotifyIcon), and the program has no tray icon there.
uint32_t SendNotice(HWND, const char*, const std::string&, bool) { return 0; }
void TakeNoticeAway(uint32_t) {}
#else
uint32_t SendNotice(HWND hwnd, const char* summary, const std::string& body, bool warning) {
    layer::Notice n;
    n.summary = summary;
    n.body = body;
    n.window = hwnd;
    n.message = kMsgNotice;
    // A warning stays until it is answered or the program takes it away.
    n.urgency = warning ? layer::Notice::Urgency::Critical : layer::Notice::Urgency::Normal;
    if (warning) n.actions.assign(std::begin(kNoticeActions), std::end(kNoticeActions));
    return layer::Notifications().show(n);
}
void TakeNoticeAway(uint32_t id) { layer::Notifications().close(id); }
#endif

// Whole seconds as the panel shows them (hundredths dropped).
std::string Seconds(LONG count) {
    const LONG s = count / 100;
    char text[64];
    if (s >= 60)
        snprintf(text, sizeof text, "%ld分%02ld秒", static_cast<long>(s / 60), static_cast<long>(s % 60));
    else
        snprintf(text, sizeof text, "%ld秒", static_cast<long>(s));
    return text;
}

}  // namespace

bool MainWindow::BatteryLifeShown() const { return ExecutionMode == 1 && (ExecutionFlag & 2); }

void MainWindow::NoticeOneMinute(LONG count) {
    if (!NoticesOn || InSessionEnd || !(ExecutionFlag & 1) || PowerOffCancelled || OneMinuteNotice) return;
    std::string body;
    const char* summary;
    if (BatteryLifeShown()) {
        // The count is the battery life: hours, minutes and seconds.
        const LONG minutes = count / 100;
        char text[128];
        snprintf(text, sizeof text, "電池残量 %ld分%02ld秒。0になると電源を切ります", static_cast<long>(minutes),
                 static_cast<long>(count % 100));
        summary = "電池残量が1時間を切りました";
        body = text;
    } else {
        summary = "あと1分で電源を切ります";
        body = "残り" + Seconds(count);
        const time_t at = time(nullptr) + count / 100;
        if (const struct tm* t = localtime(&at)) {
            char text[64];
            snprintf(text, sizeof text, "（%d時%02d分%02d秒に電源を切ります）", t->tm_hour, t->tm_min, t->tm_sec);
            body += text;
        }
    }
    OneMinuteNotice = SendNotice(hWnd, summary, body, true);
}

void MainWindow::NoticeTimeUp(bool refused) {
    if (!NoticesOn || InSessionEnd) return;
    const char* summary = BatteryLifeShown() ? "電池残量が0になりました" : "時間になりました";
    std::string body = BatteryLifeShown() ? "電池残量の計測が0になりました" : "カウントダウンが0になりました";
    if (refused)
        body += "（電源を切れませんでした）";
    else if (ExecutionFlag & 1)
        body += "（電源は切りません）";
    SendNotice(hWnd, summary, body, false);
}

void MainWindow::CloseNotice() {
    if (!OneMinuteNotice) return;
    TakeNoticeAway(OneMinuteNotice);
    OneMinuteNotice = 0;
}

void MainWindow::NoticeAction(WPARAM action, LPARAM id) {
    if (action == kActionShow) {
        ShowWindow(hWnd, IsIconic(hWnd) ? SW_RESTORE : SW_SHOW);
        SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetActiveWindow(hWnd);
        return;
    }
    // An answer to a notice taken away meanwhile is too late.
    if (action != kActionCancel || !OneMinuteNotice || static_cast<uint32_t>(id) != OneMinuteNotice) return;
    if (ExecutionMode == 0) {
        // What a click on the external-power lamp does.
        if (Internal != 0) SetExternal();
        KillTimer(hWnd, kTimerId);
        ArmTimer();
        RedrawAll();
        return;
    }
    // The power line drives the count: it goes on, without the power-off at
    // its end. The setting itself stays.
    PowerOffCancelled = 1;
    CloseNotice();
}
