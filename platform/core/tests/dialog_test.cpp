// SPDX-License-Identifier: MIT
// The dialog manager without a toolkit: templates, controls, notifications,
// keyboard, modal loop. User actions go through the same entry points the Qt
// widgets use.

#include <cstring>
#include <string>
#include <vector>

#include "layer_fixture.h"
#include "platform/core/backend.h"
#include "platform/core/core_state.h"
#include "platform/core/dialog_ui.h"
#include "platform/core/resource.h"

using namespace fixture;

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

layer::DialogItemTemplate Item(int id, const char* cls, const char* text, int x, int y, int cx, int cy, DWORD style) {
    return layer::DialogItemTemplate{id, cls, text, x, y, cx, cy, kChild | style};
}

// A dialog with one of everything, in an order that tests the tab order.
void RegisterTestTemplate() {
    layer::DialogTemplate t;
    t.name = "TESTDIALOG";
    t.caption = "テスト";
    t.x = 10, t.y = 20, t.cx = 200, t.cy = 120;
    t.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.items = {
        Item(100, "COMBOBOX", "", 10, 10, 100, 80, CBS_DROPDOWNLIST | WS_TABSTOP),
        Item(-1, "STATIC", "label", 10, 30, 50, 8, SS_LEFT | WS_GROUP),
        Item(200, "EDIT", "", 10, 40, 50, 12, WS_BORDER | WS_TABSTOP | WS_GROUP),
        Item(300, "BUTTON", "one", 10, 60, 40, 12, BS_AUTORADIOBUTTON | WS_GROUP),
        Item(301, "BUTTON", "two", 10, 72, 40, 12, BS_AUTORADIOBUTTON),
        Item(302, "BUTTON", "three", 10, 84, 40, 12, BS_AUTORADIOBUTTON),
        Item(310, "BUTTON", "other", 60, 60, 40, 12, BS_AUTORADIOBUTTON | WS_GROUP),
        Item(311, "BUTTON", "other2", 60, 72, 40, 12, BS_AUTORADIOBUTTON),
        Item(400, "BUTTON", "check", 110, 60, 40, 12, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP),
        Item(500, "SCROLLBAR", "", 110, 40, 60, 10, SBS_HORZ),
        Item(600, "BUTTON", "view", 150, 10, 30, 20, BS_OWNERDRAW | WS_TABSTOP),
        Item(103, "BUTTON", "apply", 10, 100, 40, 14, BS_PUSHBUTTON | WS_TABSTOP),
        Item(IDCANCEL, "BUTTON", "Cancel", 60, 100, 40, 14, BS_PUSHBUTTON | WS_TABSTOP),
    };
    layer::RegisterDialogTemplate(t);
}

struct Command {
    int id;
    int code;
    HWND from;
};

// What the dialog procedure saw, and how it should answer.
struct Recorder {
    std::vector<UINT> messages;
    std::vector<Command> commands;
    std::vector<std::pair<int, int>> scrolls;  // code, high word
    BOOL initResult = TRUE;
    bool setScrollPos = false;  // the procedure moves the thumb to the tracked position
    HBRUSH scrollBrush = nullptr;
    int endOn = -1000;  // command id that ends the dialog with its id
    DRAWITEMSTRUCT lastDraw{};
    HBRUSH drawBrush = nullptr;
    std::function<void(HWND dlg, int id, int code)> onCommand;  // after recording
};
Recorder* g_rec = nullptr;

INT_PTR CALLBACK TestDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Recorder& r = *g_rec;
    r.messages.push_back(msg);
    switch (msg) {
        case WM_INITDIALOG: return r.initResult;
        case WM_COMMAND:
            r.commands.push_back({LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)});
            if (r.onCommand) r.onCommand(hwnd, LOWORD(wParam), HIWORD(wParam));
            if (LOWORD(wParam) == r.endOn) EndDialog(hwnd, LOWORD(wParam));
            return TRUE;
        case WM_HSCROLL:
            r.scrolls.push_back({LOWORD(wParam), HIWORD(wParam)});
            if (r.setScrollPos && LOWORD(wParam) == SB_THUMBTRACK)
                SetScrollPos(reinterpret_cast<HWND>(lParam), SB_CTL, HIWORD(wParam), TRUE);
            return TRUE;
        case WM_CTLCOLORSCROLLBAR: return reinterpret_cast<INT_PTR>(r.scrollBrush);
        case WM_DRAWITEM: {
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            r.lastDraw = *dis;
            if (r.drawBrush) FillRect(dis->hDC, &dis->rcItem, r.drawBrush);
            return TRUE;
        }
        default: return FALSE;
    }
}

// Runs one step each time the modal loop has nothing to do. When the steps
// run out without the dialog ending, it is ended with kRanOut so that a
// broken test fails instead of hanging.
constexpr INT_PTR kRanOut = -77;
class Script {
public:
    explicit Script(std::vector<std::function<void(HWND)>> steps) : steps_(std::move(steps)) {
        layer::SetModalIdleHook([this](HWND dlg) {
            if (next_ < steps_.size()) {
                steps_[next_++](dlg);
                PostMessageA(dlg, WM_NULL, 0, 0);
            } else {
                EndDialog(dlg, kRanOut);
            }
        });
    }
    ~Script() { layer::SetModalIdleHook(nullptr); }

private:
    std::vector<std::function<void(HWND)>> steps_;
    size_t next_ = 0;
};

class DialogTest : public LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        RegisterTestTemplate();
        g_rec = &rec;
        owner = MakeWindow();
        ShowWindow(owner, SW_SHOWNORMAL);
    }
    void TearDown() override {
        layer::SetModalIdleHook(nullptr);
        g_rec = nullptr;
        LayerTest::TearDown();
    }
    INT_PTR Run(std::vector<std::function<void(HWND)>> steps, const char* name = "TestDialog") {
        Script s(std::move(steps));
        return DialogBoxParamA(nullptr, name, owner, TestDlgProc, 42);
    }
    int CountCommands(int id, int code) const {
        int n = 0;
        for (auto& c : rec.commands) n += c.id == id && c.code == code;
        return n;
    }
    Recorder rec;
    HWND owner = nullptr;
};

TEST_F(DialogTest, MissingTemplateGivesMinusOneAndNamesIgnoreCase) {
    EXPECT_EQ(DialogBoxParamA(nullptr, "NoSuchDialog", owner, TestDlgProc, 0), -1);
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_NE(layer::FindDialogTemplate("testdialog"), nullptr);
    EXPECT_NE(layer::FindDialogTemplate("TestDialog"), nullptr);
    EXPECT_EQ(Run({}, "tEsTdIaLoG"), kRanOut);
}

TEST_F(DialogTest, EndDialogValueIsTheResultAndInitDialogGetsTheParameter) {
    LPARAM seen = 0;
    INT_PTR r = Run({[&](HWND dlg) {
        seen = 42;
        EXPECT_TRUE(EndDialog(dlg, 1234));
    }});
    EXPECT_EQ(r, 1234);
    EXPECT_EQ(seen, 42);
    ASSERT_FALSE(rec.messages.empty());
    EXPECT_EQ(std::count(rec.messages.begin(), rec.messages.end(), WM_INITDIALOG), 1);
}

TEST_F(DialogTest, InitDialogTrueFocusesTheFirstTabStop) {
    HWND focus = nullptr, list = nullptr;
    Run({[&](HWND dlg) {
        focus = GetFocus();
        list = GetDlgItem(dlg, 100);
        EndDialog(dlg, 0);
    }});
    EXPECT_EQ(focus, list);
    EXPECT_EQ(CountCommands(100, CBN_SETFOCUS), 1);
}

TEST_F(DialogTest, InitDialogFalseLeavesTheFocusAlone) {
    rec.initResult = FALSE;
    int setFocus = -1;
    Run({[&](HWND dlg) {
        setFocus = CountCommands(100, CBN_SETFOCUS);
        EndDialog(dlg, 0);
    }});
    EXPECT_EQ(setFocus, 0);
}

TEST_F(DialogTest, ControlsArePlacedInDialogUnits) {
    layer::DialogView dv;
    layer::ControlView cv;
    Run({[&](HWND dlg) {
        ASSERT_TRUE(layer::GetDialogView(dlg, dv));
        ASSERT_TRUE(layer::GetControlView(GetDlgItem(dlg, 200), cv));
        EndDialog(dlg, 0);
    }});
    // Headless base units are 6 x 13: x * 6 / 4, y * 13 / 8, rounded.
    EXPECT_EQ(dv.clientWidth, 300);
    EXPECT_EQ(dv.clientHeight, 195);
    EXPECT_EQ(cv.rect.left, 15);
    EXPECT_EQ(cv.rect.top, 65);
    EXPECT_EQ(cv.rect.right, 90);
    EXPECT_EQ(cv.rect.bottom, 85);
}

// Each value goes through MulDiv by itself (MapDialogRect), the size too:
// the top and height Wine gives the setup dialog's controls at 13 pixels
// a vertical base unit, and a width that rounds differently from the edges.
TEST_F(DialogTest, ControlSizesAreConvertedThemselvesNotThroughTheirFarEdge) {
    struct Row {
        int x, y, cx, cy;
        int top, height;  // Wine's, base unit 13
        int left, width;  // at 6 pixels, -1 where not checked
    };
    const Row rows[] = {
        {8, 9, 70, 65, 15, 106, -1, -1},    {16, 26, 60, 12, 42, 20, -1, -1},    {12, 88, 60, 12, 143, 20, -1, -1},
        {84, 13, 106, 8, 21, 13, -1, -1},   {88, 22, 96, 12, 36, 20, -1, -1},    {84, 39, 102, 9, 63, 15, -1, -1},
        {89, 84, 96, 12, 137, 20, -1, -1},  {196, 9, 38, 59, 15, 96, -1, -1},    {200, 54, 28, 12, 88, 20, -1, -1},
        {196, 73, 38, 14, 119, 23, -1, -1}, {196, 107, 38, 14, 174, 23, -1, -1}, {153, 63, 15, 12, 102, 20, 230, 23},
    };
    layer::DialogTemplate t;
    t.name = "UNITSDIALOG";
    t.caption = "units";
    t.cx = 242, t.cy = 132;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    for (size_t i = 0; i < std::size(rows); ++i)
        t.items.push_back(
            Item(static_cast<int>(100 + i), "STATIC", "", rows[i].x, rows[i].y, rows[i].cx, rows[i].cy, SS_LEFT));
    layer::RegisterDialogTemplate(t);
    std::vector<RECT> rects;
    Run({[&](HWND dlg) {
            for (size_t i = 0; i < std::size(rows); ++i) {
                layer::ControlView cv;
                ASSERT_TRUE(layer::GetControlView(GetDlgItem(dlg, static_cast<int>(100 + i)), cv));
                rects.push_back(cv.rect);
            }
            EndDialog(dlg, 0);
        }},
        "UnitsDialog");
    ASSERT_EQ(rects.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(rects[i].top, rows[i].top) << "row " << i;
        EXPECT_EQ(rects[i].bottom - rects[i].top, rows[i].height) << "row " << i;
        if (rows[i].left < 0) continue;
        EXPECT_EQ(rects[i].left, rows[i].left) << "row " << i;
        EXPECT_EQ(rects[i].right - rects[i].left, rows[i].width) << "row " << i;
    }
}

// The template places the dialog's client area in the owner's. Under a
// window manager, which draws one frame alike around both, the toolkit's
// frame positions must differ by just that offset, although the dialog's
// modal frame is a pixel thinner than the owner's sizing frame; a move
// reported back lands on the same frame.
TEST_F(DialogTest, ToolkitPlacesTheClientWhereTheTemplateSaysUnderAnyFrame) {
    layer::WindowView ov, dv;
    RECT frame{}, moved{};
    POINT client{};
    layer::WindowView after;
    Run({[&](HWND dlg) {
        ASSERT_TRUE(layer::View(owner, ov));
        ASSERT_TRUE(layer::View(dlg, dv));
        GetWindowRect(dlg, &frame);
        client = layer::core::ClientOriginOnScreen(*layer::core::Lookup(dlg));
        layer::NativeMoved(dlg, dv.x + 5, dv.y + 7);
        GetWindowRect(dlg, &moved);
        layer::View(dlg, after);
        EndDialog(dlg, 0);
    }});
    // Template (10, 20) at headless base units 6 x 13.
    EXPECT_EQ(dv.x - ov.x, 15);
    EXPECT_EQ(dv.y - ov.y, 33);
    const POINT ownerClient = layer::core::ClientOriginOnScreen(*layer::core::Lookup(owner));
    EXPECT_EQ(client.x - ownerClient.x, 15);  // the core's own client positions agree
    EXPECT_EQ(client.y - ownerClient.y, 33);
    EXPECT_EQ(moved.left - frame.left, 5);
    EXPECT_EQ(moved.top - frame.top, 7);
    EXPECT_EQ(after.x, dv.x + 5);
    EXPECT_EQ(after.y, dv.y + 7);
}

TEST_F(DialogTest, WindowsWithoutCaptionGoWhereTheirFrameIs) {
    HWND popup =
        CreateWindowExA(0, "TestWindow", "", WS_POPUP | WS_BORDER, 30, 40, 50, 60, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(popup, nullptr);
    layer::WindowView v;
    ASSERT_TRUE(layer::View(popup, v));
    EXPECT_EQ(v.x, 30);
    EXPECT_EQ(v.y, 40);
    DestroyWindow(popup);
}

std::pair<DWORD, DWORD> Selection(HWND edit) {
    DWORD start = 99, end = 99;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {start, end};
}

// WM_SETTEXT puts the caret before the first character and drops the
// selection, also when the text does not change (what the probe reads of
// Wine's edit); EM_SETSEL's -1 ends and starts.
TEST_F(DialogTest, SetTextPutsTheCaretAtTheStartEvenWithTheSameText) {
    using Sel = std::pair<DWORD, DWORD>;
    std::vector<Sel> seen;
    Run({[&](HWND dlg) {
        HWND edit = GetDlgItem(dlg, 200);
        SetDlgItemTextA(dlg, 200, "255");
        SendMessageA(edit, EM_SETSEL, 0, -1);
        seen.push_back(Selection(edit));
        SetDlgItemTextA(dlg, 200, "255");
        seen.push_back(Selection(edit));
        SendMessageA(edit, EM_SETSEL, 1, 2);
        seen.push_back(Selection(edit));
        SetDlgItemInt(dlg, 200, 12, FALSE);
        seen.push_back(Selection(edit));
        SendMessageA(edit, EM_SETSEL, 2, 40);
        seen.push_back(Selection(edit));
        SendMessageA(edit, EM_SETSEL, static_cast<WPARAM>(-1), 0);
        seen.push_back(Selection(edit));
        EndDialog(dlg, 0);
    }});
    EXPECT_EQ(seen, (std::vector<Sel>{{0, 3}, {0, 0}, {1, 2}, {0, 0}, {2, 2}, {2, 2}}));
}

// Tab selects all of an edit's text before the focus moves, so what the
// handler of the old control's kill-focus notification writes into the
// edit leaves the caret at its start, as in the colour dialog under Wine
// (its list's handler writes the three boxes again).
TEST_F(DialogTest, TabSelectsAllBeforeTheKillFocusHandlerRuns) {
    for (bool rewrite : {false, true}) {
        rec = Recorder{};
        rec.onCommand = [rewrite](HWND dlg, int id, int code) {
            if (rewrite && id == 100 && code == CBN_KILLFOCUS) SetDlgItemInt(dlg, 200, 255, FALSE);
        };
        std::pair<DWORD, DWORD> after{};
        int focus = 0;
        Run({[&](HWND dlg) {
            SetDlgItemTextA(dlg, 200, "255");
            layer::UserDialogKey(dlg, VK_TAB, false);
            focus = GetDlgCtrlID(layer::DialogFocus(dlg));
            after = Selection(GetDlgItem(dlg, 200));
            EndDialog(dlg, 0);
        }});
        EXPECT_EQ(after, (rewrite ? std::pair<DWORD, DWORD>{0, 0} : std::pair<DWORD, DWORD>{0, 3})) << rewrite;
        EXPECT_EQ(focus, 200);
    }
}

TEST_F(DialogTest, EditSendsChangeForTypingSetTextAndSetDlgItemInt) {
    Run({[&](HWND dlg) {
        HWND edit = GetDlgItem(dlg, 200);
        layer::UserEditedText(edit, "12");
        SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("34"));
        SetDlgItemInt(dlg, 200, 56, FALSE);
        SetDlgItemTextA(dlg, 200, "78");
        char buf[8];
        EXPECT_EQ(GetDlgItemTextA(dlg, 200, buf, sizeof buf), 2u);
        EXPECT_STREQ(buf, "78");
        EndDialog(dlg, 0);
    }});
    EXPECT_EQ(CountCommands(200, EN_CHANGE), 4);
}

TEST_F(DialogTest, GetTextNeverWritesPastTheLimit) {
    Run({[&](HWND dlg) {
        SetDlgItemTextA(dlg, 200, "abcdefgh");
        char buf[6];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(SendDlgItemMessageA(dlg, 200, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(buf)), 3);
        EXPECT_STREQ(buf, "abc");
        EXPECT_EQ(buf[4], 'x');
        EndDialog(dlg, 0);
    }});
}

TEST_F(DialogTest, GetTextCutsAtACharacterBoundary) {
    // A path of three-byte characters read into a buffer that ends inside
    // one: the text stays valid UTF-8, shorter by the cut character.
    Run({[&](HWND dlg) {
        SetDlgItemTextA(dlg, 200, "/home/電源/効果音.wav");
        struct Case {
            WPARAM size;
            const char* want;
        } cases[] = {{7, "/home/"}, {8, "/home/"}, {9, "/home/"}, {10, "/home/電"}, {13, "/home/電源"}};
        for (const Case& c : cases) {
            char buf[32];
            std::memset(buf, 'x', sizeof buf);
            LRESULT n = SendDlgItemMessageA(dlg, 200, WM_GETTEXT, c.size, reinterpret_cast<LPARAM>(buf));
            EXPECT_STREQ(buf, c.want) << "size " << c.size;
            EXPECT_EQ(n, static_cast<LRESULT>(std::strlen(c.want))) << "size " << c.size;
        }
        char small[15];  // room for "/home/電源/" and two bytes of the next character
        EXPECT_EQ(GetDlgItemTextA(dlg, 200, small, sizeof small), 13u);
        EXPECT_STREQ(small, "/home/電源/");
        EndDialog(dlg, 0);
    }});
}

struct IntCase {
    const char* text;
    BOOL isSigned;
    BOOL ok;
    UINT value;
};

TEST_F(DialogTest, GetDlgItemIntAcceptsOnlyNumbers) {
    const IntCase cases[] = {
        {"12", FALSE, TRUE, 12},
        {"  7", FALSE, TRUE, 7},
        {"300", FALSE, TRUE, 300},
        {"", FALSE, FALSE, 0},
        {"-5", FALSE, FALSE, 0},
        {"abc", FALSE, FALSE, 0},
        {"12s", FALSE, FALSE, 0},
        {"-", FALSE, FALSE, 0},
        {"4294967295", FALSE, TRUE, 4294967295u},
        {"4294967296", FALSE, FALSE, 0},
        {"-5", TRUE, TRUE, static_cast<UINT>(-5)},
        {"2147483648", TRUE, FALSE, 0},
    };
    Run({[&](HWND dlg) {
        for (const auto& c : cases) {
            SetDlgItemTextA(dlg, 200, c.text);
            BOOL ok = 2;
            UINT v = GetDlgItemInt(dlg, 200, &ok, c.isSigned);
            EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        }
        EndDialog(dlg, 0);
    }});
}

TEST_F(DialogTest, ComboListsSelectsAndNotifies) {
    Run({[&](HWND dlg) {
        HWND list = GetDlgItem(dlg, 100);
        EXPECT_EQ(SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("赤")), 0);
        EXPECT_EQ(SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("青")), 1);
        EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), CB_ERR);
        EXPECT_EQ(SendMessageA(list, CB_SETCURSEL, 1, 0), 1);
        EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(SendMessageA(list, CB_SETCURSEL, 5, 0), CB_ERR);
        EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), CB_ERR);
        const size_t before = rec.commands.size();
        layer::UserDropDown(list, true);
        layer::UserSelected(list, 0);
        layer::UserDropDown(list, false);
        ASSERT_EQ(rec.commands.size(), before + 3);
        EXPECT_EQ(rec.commands[before].code, CBN_DROPDOWN);
        EXPECT_EQ(rec.commands[before + 1].code, CBN_SELCHANGE);
        EXPECT_EQ(rec.commands[before + 2].code, CBN_CLOSEUP);
        EXPECT_EQ(rec.commands[before + 1].from, list);
        EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 0);
        // Moving the focus away notifies the list too.
        layer::UserFocused(GetDlgItem(dlg, 200));
        EXPECT_EQ(CountCommands(100, CBN_KILLFOCUS), 1);
        EndDialog(dlg, 0);
    }});
}

TEST_F(DialogTest, CheckBoxesAndRadioGroupsFollowClicks) {
    Run({[&](HWND dlg) {
        layer::UserClicked(GetDlgItem(dlg, 400));
        EXPECT_EQ(IsDlgButtonChecked(dlg, 400), BST_CHECKED);
        layer::UserClicked(GetDlgItem(dlg, 400));
        EXPECT_EQ(IsDlgButtonChecked(dlg, 400), BST_UNCHECKED);
        CheckDlgButton(dlg, 310, BST_CHECKED);
        layer::UserClicked(GetDlgItem(dlg, 300));
        layer::UserClicked(GetDlgItem(dlg, 302));
        EXPECT_EQ(IsDlgButtonChecked(dlg, 300), BST_UNCHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 302), BST_CHECKED);
        // The other group is left alone.
        EXPECT_EQ(IsDlgButtonChecked(dlg, 310), BST_CHECKED);
        // Push buttons and statics have no check.
        SendDlgItemMessageA(dlg, 103, BM_SETCHECK, BST_CHECKED, 0);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 103), BST_UNCHECKED);
        EndDialog(dlg, 0);
    }});
    EXPECT_EQ(CountCommands(400, BN_CLICKED), 2);
    EXPECT_EQ(CountCommands(302, BN_CLICKED), 1);
}

TEST_F(DialogTest, TabAndShiftTabFollowTheTabStopsInTemplateOrder) {
    std::vector<int> forward, backward;
    Run({[&](HWND dlg) {
        for (int i = 0; i < 7; ++i) {
            layer::UserDialogKey(GetFocus(), VK_TAB, false);
            forward.push_back(GetDlgCtrlID(GetFocus()));
        }
        for (int i = 0; i < 3; ++i) {
            layer::UserDialogKey(GetFocus(), VK_TAB, true);
            backward.push_back(GetDlgCtrlID(GetFocus()));
        }
        EndDialog(dlg, 0);
    }});
    // Statics, radio buttons and the bar are not tab stops.
    EXPECT_EQ(forward, (std::vector<int>{200, 400, 600, 103, IDCANCEL, 100, 200}));
    EXPECT_EQ(backward, (std::vector<int>{100, IDCANCEL, 103}));
}

TEST_F(DialogTest, ArrowsMoveWithinARadioGroupAndCheckAsTheyGo) {
    std::vector<int> seen;
    Run({[&](HWND dlg) {
        layer::UserClicked(GetDlgItem(dlg, 300));
        layer::UserDialogKey(GetFocus(), VK_DOWN, false);
        seen.push_back(GetDlgCtrlID(GetFocus()));
        EXPECT_EQ(IsDlgButtonChecked(dlg, 301), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 300), BST_UNCHECKED);
        layer::UserDialogKey(GetFocus(), VK_DOWN, false);
        seen.push_back(GetDlgCtrlID(GetFocus()));
        layer::UserDialogKey(GetFocus(), VK_DOWN, false);  // wraps inside the group
        seen.push_back(GetDlgCtrlID(GetFocus()));
        layer::UserDialogKey(GetFocus(), VK_UP, false);
        seen.push_back(GetDlgCtrlID(GetFocus()));
        // In an edit the arrows are the edit's own.
        layer::UserFocused(GetDlgItem(dlg, 200));
        EXPECT_FALSE(layer::UserDialogKey(GetFocus(), VK_DOWN, false));
        EndDialog(dlg, 0);
    }});
    EXPECT_EQ(seen, (std::vector<int>{301, 302, 300, 302}));
}

TEST_F(DialogTest, EnterAndEscapeSendTheirCommands) {
    Run({[&](HWND dlg) {
        layer::UserFocused(GetDlgItem(dlg, 200));
        layer::UserDialogKey(GetFocus(), VK_RETURN, false);  // no default button: IDOK
        layer::UserFocused(GetDlgItem(dlg, 103));
        layer::UserDialogKey(GetFocus(), VK_RETURN, false);  // a focused push button: its own id
        layer::UserDialogKey(GetFocus(), VK_ESCAPE, false);
        EndDialog(dlg, 0);
    }});
    EXPECT_EQ(CountCommands(IDOK, BN_CLICKED), 1);
    EXPECT_EQ(CountCommands(103, BN_CLICKED), 1);
    EXPECT_EQ(CountCommands(IDCANCEL, BN_CLICKED), 1);
}

TEST_F(DialogTest, EnterPicksTheDefaultPushButton) {
    layer::DialogTemplate t = *layer::FindDialogTemplate("TESTDIALOG");
    t.name = "WITHDEFAULT";
    t.items.push_back(Item(77, "BUTTON", "def", 100, 100, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP));
    layer::RegisterDialogTemplate(t);
    Run({[&](HWND dlg) {
            layer::UserFocused(GetDlgItem(dlg, 200));
            layer::UserDialogKey(GetFocus(), VK_RETURN, false);
            EndDialog(dlg, 0);
        }},
        "WithDefault");
    EXPECT_EQ(CountCommands(77, BN_CLICKED), 1);
    EXPECT_EQ(CountCommands(IDOK, BN_CLICKED), 0);
}

TEST_F(DialogTest, EscapeAndTheCloseBoxCancel) {
    rec.endOn = IDCANCEL;
    EXPECT_EQ(Run({[&](HWND dlg) { layer::UserDialogKey(dlg, VK_ESCAPE, false); }}), IDCANCEL);
    rec.commands.clear();
    // The close box of the frame, as the backend reports it.
    EXPECT_EQ(Run({[&](HWND dlg) { layer::NativeClose(dlg); }}), IDCANCEL);
    EXPECT_EQ(CountCommands(IDCANCEL, BN_CLICKED), 1);
}

TEST_F(DialogTest, KeysPostedToControlsAreHandledByTheDialog) {
    rec.endOn = IDCANCEL;
    EXPECT_EQ(Run({[&](HWND dlg) { PostMessageA(GetDlgItem(dlg, 200), WM_KEYDOWN, VK_ESCAPE, 0); }}), IDCANCEL);
}

TEST_F(DialogTest, ScrollBarThumbMovesOnlyWhenTheProcedureSetsIt) {
    Run({[&](HWND dlg) {
        HWND bar = GetDlgItem(dlg, 500);
        EXPECT_TRUE(SetScrollRange(bar, SB_CTL, 0, 255, FALSE));
        EXPECT_EQ(SetScrollPos(bar, SB_CTL, 300, TRUE), 0);
        EXPECT_EQ(GetScrollPos(bar, SB_CTL), 255);  // kept in range
        SetScrollPos(bar, SB_CTL, 10, TRUE);
        layer::UserScrolled(bar, SB_LINERIGHT, 0);
        layer::UserScrolled(bar, SB_PAGELEFT, 0);
        layer::UserScrolled(bar, SB_THUMBTRACK, 200);
        layer::UserScrolled(bar, SB_THUMBPOSITION, 200);
        layer::UserScrolled(bar, SB_ENDSCROLL, 0);
        EXPECT_EQ(GetScrollPos(bar, SB_CTL), 10);
        int lo = -1, hi = -1;
        EXPECT_TRUE(GetScrollRange(bar, SB_CTL, &lo, &hi));
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 255);
        rec.setScrollPos = true;
        layer::UserScrolled(bar, SB_THUMBTRACK, 128);
        EXPECT_EQ(GetScrollPos(bar, SB_CTL), 128);
        EndDialog(dlg, 0);
    }});
    ASSERT_GE(rec.scrolls.size(), 5u);
    EXPECT_EQ(rec.scrolls[0], (std::pair<int, int>{SB_LINERIGHT, 0}));
    EXPECT_EQ(rec.scrolls[1], (std::pair<int, int>{SB_PAGELEFT, 0}));
    EXPECT_EQ(rec.scrolls[2], (std::pair<int, int>{SB_THUMBTRACK, 200}));
    EXPECT_EQ(rec.scrolls[3], (std::pair<int, int>{SB_THUMBPOSITION, 200}));
    EXPECT_EQ(rec.scrolls[4], (std::pair<int, int>{SB_ENDSCROLL, 0}));
}

TEST_F(DialogTest, ScrollBarColourComesFromTheDialogsBrush) {
    rec.scrollBrush = CreateSolidBrush(RGB(0, 255, 0));
    uint32_t rgb = 0;
    bool got = false;
    Run({[&](HWND dlg) {
        got = layer::ScrollBarColor(GetDlgItem(dlg, 500), rgb);
        EndDialog(dlg, 0);
    }});
    EXPECT_TRUE(got);
    EXPECT_EQ(rgb, 0x0000FF00u);
    DeleteObject(rec.scrollBrush);
    rec.scrollBrush = nullptr;
    EXPECT_EQ(Run({[&](HWND dlg) {
                  EXPECT_FALSE(layer::ScrollBarColor(GetDlgItem(dlg, 500), rgb));
                  EndDialog(dlg, 5);
              }}),
              5);
}

TEST_F(DialogTest, OwnerDrawnButtonIsDrawnThroughADeviceContextOnTheControl) {
    rec.drawBrush = CreateSolidBrush(RGB(255, 102, 0));
    int w = 0, h = 0;
    uint32_t corner = 0;
    HWND view = nullptr;
    Run({[&](HWND dlg) {
        view = GetDlgItem(dlg, 600);
        layer::DrawOwnerDrawn(view, false, false);
        const uint32_t* px = layer::SurfacePixels(view, &w, &h);
        ASSERT_NE(px, nullptr);
        corner = px[static_cast<size_t>(w) * h - 1];
        EndDialog(dlg, 0);
    }});
    EXPECT_EQ(rec.lastDraw.CtlType, static_cast<UINT>(ODT_BUTTON));
    EXPECT_EQ(rec.lastDraw.CtlID, 600u);
    EXPECT_EQ(rec.lastDraw.hwndItem, view);
    EXPECT_EQ(rec.lastDraw.rcItem.right, w);
    EXPECT_EQ(rec.lastDraw.rcItem.bottom, h);
    EXPECT_EQ(corner, 0x00FF6600u);
    DeleteObject(rec.drawBrush);
}

TEST_F(DialogTest, UserDataHoldsAPointer) {
    int object = 0;
    LONG_PTR back = 0;
    Run({[&](HWND dlg) {
        SetWindowLongPtrA(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(&object));
        back = GetWindowLongPtrA(dlg, DWLP_USER);
        EndDialog(dlg, 0);
    }});
    EXPECT_EQ(back, reinterpret_cast<LONG_PTR>(&object));
}

TEST_F(DialogTest, OwnerIsDisabledDeactivatedAndGivenBack) {
    SetActiveWindow(owner);
    Log().clear();
    BOOL enabledInside = TRUE;
    HWND activeInside = nullptr, dialog = nullptr;
    Run({[&](HWND dlg) {
        dialog = dlg;
        enabledInside = IsWindowEnabled(owner);
        activeInside = GetActiveWindow();
        EndDialog(dlg, 0);
    }});
    EXPECT_FALSE(enabledInside);
    EXPECT_EQ(activeInside, dialog);
    bool inactive = false;
    for (auto& e : Log())
        if (e.hwnd == owner && e.msg == WM_ACTIVATE && LOWORD(e.wParam) == WA_INACTIVE) inactive = true;
    EXPECT_TRUE(inactive);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(DialogTest, TheOwnersCloseBoxDoesNothingWhileTheDialogRuns) {
    // The owner's object may be in use by the dialog's caller; a disabled
    // window takes no input, its close box included.
    bool ownerAlive = false;
    Run({[&](HWND) { layer::NativeClose(owner); },
         [&](HWND dlg) {
             ownerAlive = IsWindow(owner) != FALSE;
             EndDialog(dlg, 0);
         }});
    EXPECT_TRUE(ownerAlive);
    EXPECT_EQ(Count(WM_CLOSE, owner), 0);
}

TEST_F(DialogTest, OwnersTimersKeepRunningWhileTheDialogIsOpen) {
    SetTimer(owner, 1, 100, nullptr);
    int ticksBefore = -1;
    Run({[&](HWND) { ticksBefore = Count(WM_TIMER, owner); }, [&](HWND) { clock->advance(150); },
         [&](HWND dlg) { EndDialog(dlg, 0); }});
    EXPECT_EQ(ticksBefore, 0);
    EXPECT_GE(Count(WM_TIMER, owner), 1);
}

TEST_F(DialogTest, OpenFileNamePutsTheFullPathIntoTheBuffer) {
    auto chooser = std::make_shared<layer::testing::FakeFileChooser>();
    chooser->path = "/home/user/sounds/bell.wav";
    layer::SetFileChooserService(chooser);
    char file[500] = "keep";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = "サウンドファイル\0*.wav\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_STREQ(file, "/home/user/sounds/bell.wav");
    EXPECT_EQ(chooser->filter, "サウンドファイル|*.wav|");
    EXPECT_EQ(chooser->flags, 0x1800u);
    EXPECT_EQ(chooser->maxFile, 500u);
    EXPECT_EQ(ofn.nFileOffset, 18);
    EXPECT_EQ(ofn.nFileExtension, 23);

    // Cancelled, or a path that would not fit: FALSE and the buffer kept.
    std::strcpy(file, "keep");
    chooser->answer = false;
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_STREQ(file, "keep");
    chooser->answer = true;
    chooser->path = std::string(600, 'a');
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_STREQ(file, "keep");
    layer::SetFileChooserService(nullptr);
}

}  // namespace
