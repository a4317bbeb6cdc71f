// SPDX-License-Identifier: MIT
// The setup dialog and the about box, opened from the system menu and used
// with the mouse and the keyboard.

#include <cstring>

#include "resources/tests/icon_colours.h"
#include "tests/dialogs/dialog_fixture.h"

namespace {

using namespace dialogtest;
constexpr UINT kAbout = 0xE000;
constexpr UINT kSetup = 0xE001;

class SetupDialogTest : public DialogAppTest {
protected:
    // Opens the setup dialog, acts, and leaves it with the given button.
    void OpenSetup(std::function<void(HWND)> act, int button) {
        Command(kSetup, {[&](HWND dlg) {
                    act(dlg);
                    Click(dlg, button);
                }});
    }
};

TEST_F(SetupDialogTest, ShowsTheValuesOfTheMainWindow) {
    Start();
    win->ExecutionMode = 1;
    win->ExecutionFlag = 2;
    win->TimerWaitForeground = 250;
    win->TimerWaitBackground = 900;
    win->InitialTime = 120;
    win->ShutdownTime = 7;
    win->SizeMode = 3;
    std::vector<bool> checks;
    std::vector<std::string> boxes;
    OpenSetup(
        [&](HWND dlg) {
            for (int id : {200, 201, 202, 150, 151, 401, 402, 403, 404}) checks.push_back(Checked(dlg, id));
            for (int id : {300, 301, 302, 303}) boxes.push_back(Text(dlg, id));
        },
        IDCANCEL);
    EXPECT_EQ(checks, (std::vector<bool>{false, true, false, false, true, false, false, true, false}));
    EXPECT_EQ(boxes, (std::vector<std::string>{"250", "900", "120", "7"}));
}

TEST_F(SetupDialogTest, ApplyChangesTheFieldsButNotTheProfile) {
    Start();
    ini.Set("ExecutionMode", "0");
    ini.Set("Foreground", "0");
    OpenSetup(
        [&](HWND dlg) {
            Click(dlg, 202);  // 時計
            Click(dlg, 150);  // 活動停止
            Type(dlg, 300, "250");
        },
        IDOK);
    EXPECT_EQ(win->ExecutionMode, 2);
    EXPECT_EQ(win->ExecutionFlag, 1);
    EXPECT_EQ(win->TimerWaitForeground, 250);
    EXPECT_EQ(ini.Get("ExecutionMode"), "0");
    EXPECT_EQ(ini.Get("Foreground"), "0");
}

TEST_F(SetupDialogTest, SaveChangesTheFieldsAndTheProfile) {
    Start();
    OpenSetup(
        [&](HWND dlg) {
            Click(dlg, 201);  // 電源監視
            Type(dlg, 302, "45");
        },
        3);
    EXPECT_EQ(win->ExecutionMode, 1);
    EXPECT_EQ(win->InitialTime, 45);
    EXPECT_EQ(ini.Get("ExecutionMode"), "1");
    EXPECT_EQ(ini.Get("Timer"), "45");
}

// Every setting Save writes is in the file under its own key, and the next
// start reads each of them back: a key missing or misnamed would lose that
// setting at the next start. Every value differs from its default.
TEST_F(SetupDialogTest, SaveWritesEverySettingAndTheNextStartReadsThemAll) {
    Start();
    OpenSetup(
        [&](HWND dlg) {
            Click(dlg, 202);  // 時計
            Click(dlg, 150);  // 活動停止
            Click(dlg, 151);  // 電池残量の計測
            Type(dlg, 300, "250");
            Type(dlg, 301, "900");
            Type(dlg, 302, "45");
            Type(dlg, 303, "7");
            Click(dlg, 403);  // 1/5
        },
        3);
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"Timer", "45"},        {"ShutdownWait", "7"},  {"Foreground", "250"}, {"Background", "900"},
        {"ExecutionMode", "2"}, {"ExecutionFlag", "3"}, {"SizeMode", "3"},
    };
    for (const auto& [key, value] : keys) EXPECT_EQ(ini.Get(key), value) << key;

    // Save writes nothing else into the section than these and what the
    // first start filled in (colours and sounds).
    char names[4000];
    GetProfileStringA("QuolbrixWindows", nullptr, "", names, sizeof names);
    for (const char* n = names; *n; n += std::strlen(n) + 1) {
        const std::string name = n;
        bool known = name.rfind("ApplicationColor(", 0) == 0 || name.rfind("ApplicationSound(", 0) == 0 ||
                     name == "AllSoundDisable";
        for (const auto& kv : keys) known = known || kv.first == name;
        EXPECT_TRUE(known) << "unexpected key " << name;
    }

    DestroyWindow(hwnd());
    testsupport::DrainMessages();
    delete win;
    win = nullptr;
    Start();
    EXPECT_EQ(win->InitialTime, 45);
    EXPECT_EQ(win->ShutdownTime, 7);
    EXPECT_EQ(win->TimerWaitForeground, 250);
    EXPECT_EQ(win->TimerWaitBackground, 900);
    EXPECT_EQ(win->ExecutionMode, 2);
    EXPECT_EQ(win->ExecutionFlag, 3);
    EXPECT_EQ(win->SizeMode, 3);
}

TEST_F(SetupDialogTest, CancelChangesNeitherAndTheKeyboardCancelsToo) {
    Start();
    const int32_t before = win->TimerWaitForeground;
    ini.Set("Foreground", "17");
    OpenSetup(
        [&](HWND dlg) {
            Click(dlg, 202);
            Type(dlg, 300, "999");
        },
        IDCANCEL);
    EXPECT_EQ(win->TimerWaitForeground, before);
    EXPECT_NE(win->ExecutionMode, 2);
    EXPECT_EQ(ini.Get("Foreground"), "17");

    Command(kSetup, {[&](HWND dlg) {
                Type(dlg, 300, "999");
                Key(dlg, 300, Qt::Key_Escape);
            }});
    EXPECT_EQ(win->TimerWaitForeground, before);
}

TEST_F(SetupDialogTest, EnterInABoxApplies) {
    Start();
    Command(kSetup, {[&](HWND dlg) {
                Type(dlg, 301, "333");
                Key(dlg, 301, Qt::Key_Return);
            }});
    EXPECT_EQ(win->TimerWaitBackground, 333);
}

TEST_F(SetupDialogTest, ModeOutOfRangeShowsNoButtonAndApplyingGivesTheFirst) {
    Start();
    win->ExecutionMode = 7;
    win->SizeMode = 0;
    std::vector<bool> on;
    OpenSetup(
        [&](HWND dlg) {
            for (int id : {200, 201, 202, 401, 402, 403, 404}) on.push_back(Checked(dlg, id));
        },
        IDOK);
    EXPECT_EQ(on, std::vector<bool>(7, false));
    EXPECT_EQ(win->ExecutionMode, 0);
    EXPECT_EQ(win->SizeMode, 1);
}

TEST_F(SetupDialogTest, AStrayModeDoesNotTickAnotherControl) {
    Start();
    win->ExecutionMode = -50;  // 200 + mode would be check box 150
    win->ExecutionFlag = 0;
    bool ticked = true;
    OpenSetup([&](HWND dlg) { ticked = Checked(dlg, 150); }, IDOK);
    EXPECT_FALSE(ticked);
    EXPECT_EQ(win->ExecutionFlag, 0);
}

TEST_F(SetupDialogTest, FlagFiveShowsTheFirstOptionAndApplyingKeepsOnlyIt) {
    Start();
    win->ExecutionFlag = 5;
    bool first = false, second = true;
    OpenSetup(
        [&](HWND dlg) {
            first = Checked(dlg, 150);
            second = Checked(dlg, 151);
        },
        IDOK);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(win->ExecutionFlag, 1);
}

struct BoxCase {
    int box;
    int32_t incoming;
    const char* typed;  // "" clears the box
    int32_t expected;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << "box " << c.box << " \"" << c.typed << '"'; }

class SetupBoxTest : public SetupDialogTest, public ::testing::WithParamInterface<BoxCase> {};

int32_t& FieldOf(MainWindow& w, int box) {
    switch (box) {
        case 300: return w.TimerWaitForeground;
        case 301: return w.TimerWaitBackground;
        case 302: return w.InitialTime;
        default: return w.ShutdownTime;
    }
}

TEST_P(SetupBoxTest, TypedValuesAreBroughtIntoRange) {
    const BoxCase c = GetParam();
    Start();
    FieldOf(*win, c.box) = c.incoming;
    OpenSetup([&](HWND dlg) { Type(dlg, c.box, c.typed); }, IDOK);
    EXPECT_EQ(FieldOf(*win, c.box), c.expected) << "box " << c.box << " typed \"" << c.typed << '"';
}

INSTANTIATE_TEST_SUITE_P(Boxes, SetupBoxTest,
                         ::testing::Values(BoxCase{300, 0, "20000", 10000}, BoxCase{300, 50, "-5", 0},
                                           BoxCase{301, 0, "10001", 10000}, BoxCase{302, 300, "0", 1},
                                           BoxCase{302, 300, "-3", 1}, BoxCase{302, 300, "1000", 599},
                                           BoxCase{302, 300, "12s", 12}, BoxCase{302, 0, "", 0},
                                           BoxCase{302, 700, "", 599}, BoxCase{302, 300, "abc", 300},
                                           BoxCase{303, 5, "60", 59}, BoxCase{303, 5, "-1", 0},
                                           BoxCase{300, 10, "99999999999", 10000}));

TEST_F(SetupDialogTest, SizeModesResizeAtOnceAndFreeLiftsTheLimits) {
    Start();
    struct {
        int button;
        int width, height;
    } modes[] = {{402, 640 / 3, 400 / 3}, {403, 640 / 5, 400 / 5}, {401, 640, 400}};
    for (auto& m : modes) {
        OpenSetup([&](HWND dlg) { Click(dlg, m.button); }, IDOK);
        RECT rc{};
        GetClientRect(hwnd(), &rc);
        EXPECT_EQ(rc.right, m.width) << "button " << m.button;
        EXPECT_EQ(rc.bottom, m.height) << "button " << m.button;
        EXPECT_EQ(win->MinWidth, win->MaxWidth);
    }
    OpenSetup([&](HWND dlg) { Click(dlg, 404); }, IDOK);
    EXPECT_EQ(win->SizeMode, 4);
    EXPECT_EQ(win->MinWidth, win->MaxWidth / 5);
    EXPECT_EQ(win->MinHeight, win->MaxHeight / 5);
    RECT rc{};
    GetClientRect(hwnd(), &rc);
    EXPECT_EQ(rc.right, 640);  // the size stays; only the limits change
}

// The radio buttons carry no tab stop in the template; checking one makes it
// a tab stop and unchecking takes it away, so Tab reaches the chosen button
// of each group (under Wine the cycle is 200 150 151 300 301 302 303 401 1 3 2).
TEST_F(SetupDialogTest, TabGoesThroughTheTabStopsAndTheCheckedRadioButtons) {
    Start();
    std::vector<int> order, afterClick;
    auto tabs = [](HWND dlg, std::vector<int>& out, int count) {
        for (int i = 0; i < count; ++i) {
            out.push_back(GetDlgCtrlID(layer::DialogFocus(dlg)));
            QWidget* w = layer::qt::ControlWidget(layer::DialogFocus(dlg));
            ASSERT_NE(w, nullptr);
            QTest::keyClick(w, Qt::Key_Tab);
        }
    };
    Command(kSetup, {[&](HWND dlg) {
                tabs(dlg, order, 12);
                Click(dlg, 202);
                Click(dlg, 403);
                EXPECT_EQ(GetWindowLongA(GetDlgItem(dlg, 200), GWL_STYLE) & WS_TABSTOP, 0);
                EXPECT_NE(GetWindowLongA(GetDlgItem(dlg, 202), GWL_STYLE) & WS_TABSTOP, 0);
                tabs(dlg, afterClick, 11);
                EndDialog(dlg, 0);
            }});
    // The first focus is the first tab stop once the dialog procedure has
    // checked the buttons: the count mode's, as under Wine.
    EXPECT_EQ(order, (std::vector<int>{200, 150, 151, 300, 301, 302, 303, 401, IDOK, 3, IDCANCEL, 200}));
    EXPECT_EQ(afterClick, (std::vector<int>{403, IDOK, 3, IDCANCEL, 202, 150, 151, 300, 301, 302, 303}));
}

TEST_F(SetupDialogTest, ArrowKeysMoveThroughTheCountModes) {
    Start();
    win->ExecutionMode = 0;
    OpenSetup(
        [&](HWND dlg) {
            Click(dlg, 200);
            Key(dlg, 200, Qt::Key_Down);
            Key(dlg, 201, Qt::Key_Down);
        },
        IDOK);
    EXPECT_EQ(win->ExecutionMode, 2);
}

TEST_F(SetupDialogTest, WidgetsShowTheTemplatesTexts) {
    Start();
    std::vector<std::string> texts;
    OpenSetup(
        [&](HWND dlg) {
            for (int id : {100, 200, 201, 202, 150, 151, 400, 404, IDOK, 3, IDCANCEL}) {
                QWidget* w = Widget(dlg, id);
                QString t;
                if (auto* b = dynamic_cast<QAbstractButton*>(w)) t = b->text();
                if (auto* g = dynamic_cast<QGroupBox*>(w)) t = g->title();
                texts.push_back(t.toStdString());
            }
        },
        IDCANCEL);
    EXPECT_EQ(texts, (std::vector<std::string>{"Count Mode", "手動", "電源監視", "時計", "活動停止", "電池残量の計測",
                                               "サイズ", "自由", "設定", "Save", "Cancel"}));
}

TEST_F(SetupDialogTest, TheOwnerIsDisabledWhileTheDialogStaysUsable) {
    Start();
    bool ownerEnabled = true, dialogEnabled = false, buttonEnabled = false;
    OpenSetup(
        [&](HWND dlg) {
            ownerEnabled = layer::qt::WidgetFor(hwnd())->isEnabled();
            dialogEnabled = layer::qt::WidgetFor(dlg)->isEnabled();
            buttonEnabled = Widget(dlg, IDOK)->isEnabled();
        },
        IDCANCEL);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(dialogEnabled);
    EXPECT_TRUE(buttonEnabled);
    EXPECT_TRUE(layer::qt::WidgetFor(hwnd())->isEnabled());
}

TEST_F(SetupDialogTest, UsesIpaPGothicAndItsDialogUnits) {
    Start();
    layer::DialogView dv;
    QString family;
    QRect box300;
    OpenSetup(
        [&](HWND dlg) {
            ASSERT_TRUE(layer::GetDialogView(dlg, dv));
            family = QFontInfo(layer::qt::DialogPage(dlg)->font()).family();
            box300 = Widget(dlg, 300)->geometry();
        },
        IDCANCEL);
    EXPECT_EQ(family, "IPAPGothic");
    // The average width of the letters and the height of the dialog's font.
    QFontMetrics fm(layer::qt::DialogFont("ＭＳ Ｐゴシック", 9));
    const int bx = (fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
    EXPECT_EQ(dv.baseX, bx);
    EXPECT_EQ(dv.baseY, fm.height());
    EXPECT_EQ(dv.clientWidth, (242 * bx + 2) / 4);
    EXPECT_EQ(box300.x(), (88 * bx + 2) / 4);
    EXPECT_EQ(box300.width(), (96 * bx + 2) / 4);
}

// The About, sound and colour templates give no font: they draw in the
// system font, a bold face 16 pixels high, and take their base units from
// it (the letters' average width and its height), as the platform does;
// with DejaVu Sans that is Wine's 10 x 16.
TEST_F(SetupDialogTest, TemplatesWithoutAFontUseTheSystemFontsUnits) {
    struct Case {
        UINT command;
        int closeWith, cx, cy;
    };
    Start();
    for (Case c : {Case{kAbout, IDOK, 115, 80}, Case{0xE002, IDCANCEL, 196, 119}, Case{0xE003, IDCANCEL, 175, 111}}) {
        layer::DialogView dv;
        QFont font;
        RECT client{};
        Command(c.command, {[&](HWND dlg) {
                    ASSERT_TRUE(layer::GetDialogView(dlg, dv));
                    font = layer::qt::DialogPage(dlg)->font();
                    GetClientRect(dlg, &client);
                    Click(dlg, c.closeWith);
                }});
        QFontMetrics fm(font);
        const int bx = (fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
        EXPECT_TRUE(font.bold()) << std::hex << c.command;
        EXPECT_LE(fm.height(), 16) << std::hex << c.command;
        EXPECT_GE(fm.height(), 14) << std::hex << c.command;
        EXPECT_EQ(dv.baseX, bx) << std::hex << c.command;
        EXPECT_EQ(dv.baseY, fm.height()) << std::hex << c.command;
        EXPECT_EQ(client.right, (c.cx * bx + 2) / 4) << std::hex << c.command;
        EXPECT_EQ(client.bottom, (c.cy * fm.height() + 4) / 8) << std::hex << c.command;
        if (QFontInfo(font).family() == "DejaVu Sans") {
            EXPECT_EQ(dv.baseX, 10) << std::hex << c.command;
            EXPECT_EQ(dv.baseY, 16) << std::hex << c.command;
        }
    }
}

// No dialog cuts a text: each static text's width in the font it is drawn
// in fits its control (the About box cut "Quolbrix for Windows" and
// "Ver. 1.0  Quolbrix team" when its units were 8 x 16 under a wider face).
TEST_F(SetupDialogTest, EveryStaticTextFitsItsControl) {
    struct Case {
        UINT command;
        int closeWith;
    };
    Start();
    for (Case c : {Case{kAbout, IDOK}, Case{kSetup, IDCANCEL}, Case{0xE002, IDCANCEL}, Case{0xE003, IDCANCEL}}) {
        std::vector<std::string> cut;
        int texts = 0;
        Command(c.command, {[&](HWND dlg) {
                    layer::DialogView dv;
                    ASSERT_TRUE(layer::GetDialogView(dlg, dv));
                    for (HWND ctl : dv.controls) {
                        auto* label = dynamic_cast<QLabel*>(layer::qt::ControlWidget(ctl));
                        if (!label || label->text().isEmpty()) continue;
                        ++texts;
                        const int need = label->fontMetrics().horizontalAdvance(label->text());
                        if (need > label->contentsRect().width())
                            cut.push_back(label->text().toStdString() + ": " + std::to_string(need) + " > " +
                                          std::to_string(label->contentsRect().width()));
                    }
                    Click(dlg, c.closeWith);
                }});
        EXPECT_GT(texts, 0) << std::hex << c.command;
        EXPECT_EQ(cut, std::vector<std::string>{}) << std::hex << c.command;
    }
}

TEST_F(SetupDialogTest, BoxesWithoutScrollingTakeOnlyWhatTheirWidthShows) {
    Start();
    std::string typed;
    OpenSetup(
        [&](HWND dlg) {
            Type(dlg, 300, "1234567890123456789012345678901234567890");
            typed = Text(dlg, 300);
        },
        IDCANCEL);
    EXPECT_GT(typed.size(), 5u);
    EXPECT_LT(typed.size(), 40u);
    EXPECT_EQ(typed, std::string("1234567890123456789012345678901234567890").substr(0, typed.size()));
}

// ---------------------------------------------------------------- about box

TEST_F(SetupDialogTest, AboutBoxClosesWithOkEnterEscAndTheCloseBox) {
    Start();
    const std::vector<std::function<void(HWND)>> ways = {
        [](HWND dlg) { Click(dlg, IDOK); },
        [](HWND dlg) { Key(dlg, IDOK, Qt::Key_Return); },
        [](HWND dlg) { Key(dlg, IDOK, Qt::Key_Escape); },
        [](HWND dlg) { layer::NativeClose(dlg); },
    };
    for (size_t i = 0; i < ways.size(); ++i) {
        const int32_t mode = win->ExecutionMode;
        Command(kAbout, {ways[i]});
        EXPECT_FALSE(IsWindow(lastDialog)) << "way " << i;
        EXPECT_EQ(win->ExecutionMode, mode);
    }
}

TEST_F(SetupDialogTest, AboutBoxShowsTheIconAndTheCredits) {
    Start();
    QImage icon;
    std::vector<std::string> lines;
    HWND okFocus = nullptr, ok = nullptr;
    Command(kAbout, {[&](HWND dlg) {
                ok = GetDlgItem(dlg, IDOK);
                okFocus = layer::DialogFocus(dlg);
                for (QLabel* l : layer::qt::DialogPage(dlg)->findChildren<QLabel*>()) {
                    if (!l->pixmap().isNull())
                        icon = l->pixmap().toImage();
                    else
                        lines.push_back(l->text().toStdString());
                }
                Click(dlg, IDOK);
            }});
    EXPECT_EQ(okFocus, ok);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.width(), 32);
    EXPECT_EQ(icon.height(), 32);
    // Red strokes on black.
    icontest::IconColours n;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) n.Add(icon.pixel(x, y) & 0xFFFFFF);
    EXPECT_GT(n.red, 100);
    EXPECT_GT(n.black, 300);
    EXPECT_EQ(n.other, 0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Quolbrix for Windows");
    EXPECT_EQ(lines[1], std::string("Ver. ") + QUOLBRIX_PROJECT_VERSION + "  Quolbrix team");
}

}  // namespace
