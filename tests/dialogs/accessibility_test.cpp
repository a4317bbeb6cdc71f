// SPDX-License-Identifier: MIT
// What the four dialogs tell a screen reader through Qt's accessibility
// (offscreen: the interfaces themselves, as AT-SPI reads them): the dialog
// role, radio buttons as radio buttons, and controls without a caption
// named by their label.
#include <QAccessible>
#include <QAccessibleInterface>

#include "platform/qt/accessibility.h"
#include "platform/qt/qt_layer.h"
#include "resources/dialog_ids.h"
#include "tests/dialogs/dialog_fixture.h"

namespace {

using namespace dialogtest;

// Flattens what an open dialog exposes into "role|name" strings, through Tree and RoleName, and
// compares them with the expected entries. The steps handed to Command get the dialog's handle;
// they store what they see in locals captured by reference, and the expectations on those follow
// after Command. One test goes the other way and presses a radio button through its accessibility
// action. LabelRuleTest opens no dialog: it feeds LabelsOf plain rectangles and texts and compares
// the labels it picks.
std::string RoleName(QAccessible::Role r) {
    switch (r) {
        case QAccessible::Dialog: return "dialog";
        case QAccessible::RadioButton: return "radio";
        case QAccessible::CheckBox: return "check";
        case QAccessible::PushButton: return "button";
        case QAccessible::EditableText: return "edit";
        case QAccessible::ScrollBar: return "scroll bar";
        case QAccessible::StaticText: return "label";
        case QAccessible::Grouping: return "group";
        case QAccessible::ComboBox: return "combo";
        case QAccessible::Graphic: return "image";
        // An unlisted role shows up with its number, so a failed comparison tells which one it
        // was.
        default: return "role " + std::to_string(int(r));
    }
}

// The dialog and each control in template order: "role|name" (a combo box
// is left out: Qt names it by its choice on Linux).
std::vector<std::string> Tree(HWND dlg) {
    std::vector<std::string> out;
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(layer::qt::WidgetFor(dlg));
    // A missing interface becomes "none", so the test fails on a readable difference instead of on
    // a null pointer.
    out.push_back(top ? RoleName(top->role()) + "|" + top->text(QAccessible::Name).toStdString() : "none");
    layer::DialogView dv;
    // The result then holds the dialog's entry alone.
    if (!layer::GetDialogView(dlg, dv)) return out;
    // Combo boxes, borders and images add no entry, so an index in the result is not an index in
    // dv.controls.
    for (HWND ctl : dv.controls) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(layer::qt::ControlWidget(ctl));
        if (!a) {
            out.push_back("none");
        } else if (a->role() != QAccessible::ComboBox && a->role() != QAccessible::Border &&
                   a->role() != QAccessible::Graphic) {
            out.push_back(RoleName(a->role()) + "|" + a->text(QAccessible::Name).toStdString());
        }
    }
    return out;
}

class AccessibilityTest : public DialogAppTest {};

TEST_F(AccessibilityTest, SetupDialog) {
    Start();
    std::vector<std::string> tree;
    // Both start as the opposite of what is expected, so a step that never ran fails the test.
    bool manualChecked = false, clockChecked = true;
    Command(kCmdSetup, {[&](HWND dlg) {
                tree = Tree(dlg);
                // Reads the checked flag from the accessibility interface, not from the dialog's
                // own button state.
                auto state = [&](int id) {
                    return QAccessible::queryAccessibleInterface(Widget(dlg, id))->state().checked != 0;
                };
                manualChecked = state(quolbrix::ids::setup::kManual);
                clockChecked = state(quolbrix::ids::setup::kClock);
                Click(dlg, IDCANCEL);
            }});
    // An edit field has no caption of its own, so its label's text appears twice: once for the
    // label and once as the field's name.
    EXPECT_EQ(tree, (std::vector<std::string>{
                        "dialog|Quolbrix 動作制御設定",
                        "group|Count Mode",
                        "radio|手動",
                        "radio|電源監視",
                        "radio|時計",
                        "check|活動停止",
                        "check|電池残量の計測",
                        "label|アクティブ時の作画周期",
                        "edit|アクティブ時の作画周期",
                        "label|非アクティブ時の作画周期",
                        "edit|非アクティブ時の作画周期",
                        "label|電池残量(秒)",
                        "edit|電池残量(秒)",
                        "label|Windows終了時カウントダウン",
                        "edit|Windows終了時カウントダウン",
                        "group|サイズ",
                        "radio|1/1",
                        "radio|1/3",
                        "radio|1/5",
                        "radio|自由",
                        "button|設定",
                        "button|Save",
                        "button|Cancel",
                    }));
    EXPECT_TRUE(manualChecked);
    EXPECT_FALSE(clockChecked);
}

TEST_F(AccessibilityTest, ARadioButtonsPressActionChoosesIt) {
    Start();
    // Again the opposite of the expected result, in case the steps do not run.
    bool clock = false, manual = true;
    Command(kCmdSetup, {[&](HWND dlg) {
                            QAccessibleInterface* a =
                                QAccessible::queryAccessibleInterface(Widget(dlg, quolbrix::ids::setup::kClock));
                            // A failed ASSERT leaves only this lambda, which is enough to keep the
                            // next line from using a null pointer.
                            ASSERT_NE(a->actionInterface(), nullptr);
                            // The press enters through Qt, while the next step reads the result
                            // with IsDlgButtonChecked, so the change has to reach the dialog's own
                            // state as well.
                            a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                        },
                        [&](HWND dlg) {
                            // The core's group rules: the others of the group go off.
                            clock = IsDlgButtonChecked(dlg, quolbrix::ids::setup::kClock) == BST_CHECKED;
                            manual = IsDlgButtonChecked(dlg, quolbrix::ids::setup::kManual) == BST_CHECKED;
                            Click(dlg, IDCANCEL);
                        }});
    EXPECT_TRUE(clock);
    EXPECT_FALSE(manual);
}

TEST_F(AccessibilityTest, ColourDialogNamesItsBoxesBarsAndViewByTheirLabels) {
    Start();
    std::vector<std::string> tree;
    Command(kCmdColour, {[&](HWND dlg) {
                tree = Tree(dlg);
                Click(dlg, IDCANCEL);
            }});
    // The labels R, G and B come last in the template, yet the edit fields and scroll bars before
    // them carry their names. A rule that looked only at the preceding control would fail here:
    // "edit|R" is the second entry and "label|R" the thirteenth.
    EXPECT_EQ(tree,
              (std::vector<std::string>{"dialog|色調整", "edit|R", "edit|G", "edit|B", "button|設定", "button|Default",
                                        "button|Cancel", "scroll bar|R", "button|選択色", "label|選択色",
                                        "scroll bar|G", "scroll bar|B", "label|R", "label|G", "label|B"}));
}

TEST_F(AccessibilityTest, SoundAndAboutDialogs) {
    Start();
    std::vector<std::string> sound, about;
    Command(kCmdSound, {[&](HWND dlg) {
                sound = Tree(dlg);
                Click(dlg, IDCANCEL);
            }});
    // The edit field stands before its label here too.
    EXPECT_EQ(sound, (std::vector<std::string>{
                         "dialog|効果音・ＢＧＭ", "button|設定", "button|Cancel", "label|設定するサウンド",
                         "check|この効果音を使用", "edit|サウンドファイル", "label|サウンドファイル",
                         "check|全効果音の禁止", "button|参照", "button|<()", "label|Test:", "button|X"}));
    Command(kCmdAbout, {[&](HWND dlg) {
                about = Tree(dlg);
                Click(dlg, IDOK);
            }});
    // Guards the indexes below: five entries make 4 the last valid one. The three between the
    // first and the last are not compared.
    ASSERT_EQ(about.size(), 5u);
    EXPECT_EQ(about[0], "dialog|About Quolbrix");
    EXPECT_EQ(about[4], "button|OK");
}

// The label rule on its own, case by case.
struct LabelCase {
    // Also becomes part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    // Order matters: the rule treats what comes just before a control differently from what comes
    // later.
    std::vector<layer::qt::LabelledControl> controls;
    // One entry for each control, in the same order; "" where the control takes no label or none
    // fits.
    std::vector<std::string> labels;
};

using Kind = layer::qt::LabelledControl::Kind;
// The rectangle is left, top, right, bottom, so {10, 10, 100, 20} is 90 wide and 10 high.
layer::qt::LabelledControl Label(const char* text, RECT r, bool visible = true) {
    return {Kind::Text, r, text, visible};
}
layer::qt::LabelledControl Needs(RECT r) { return {Kind::NeedsLabel, r, "", true}; }
layer::qt::LabelledControl Other(RECT r) { return {Kind::Other, r, "", true}; }
layer::qt::LabelledControl Frame(RECT r) { return {Kind::Decoration, r, "", true}; }

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }
class LabelRuleTest : public ::testing::TestWithParam<LabelCase> {};

// The rectangles decide the outcome. In FarLabelBeforeItIsNone the control starts at x 66 and
// spans y 51 to 61. The label before it ends at y 12, 39 above, and is refused; "G" ends at x 63
// and spans y 52 to 60, so it stands just left on the same row and wins. In NearestLabelAbove the
// gaps to the control's top at 49 are 37 and 4, and the smaller one wins.
TEST_P(LabelRuleTest, NamesAsThePlatformDoes) {
    // Compares the whole vector, so a label given to a control that should have none fails as
    // well. In NoLabelAnywhere the only text starts at x 60, right of the control's edge at 50,
    // and both entries stay empty.
    EXPECT_EQ(layer::qt::LabelsOf(GetParam().controls), GetParam().labels);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, LabelRuleTest, ::testing::Values(
    LabelCase{"LabelRightAboveBeforeIt", {Label("周期", {10, 10, 100, 20}), Needs({12, 22, 100, 34})}, {"", "周期"}},
    LabelCase{"LabelLeftOnItsRowBeforeIt", {Label("R", {10, 10, 20, 20}), Needs({24, 8, 100, 22})}, {"", "R"}},
    LabelCase{"HiddenAndFramesPassedOver",
              {Label("名前", {10, 10, 100, 20}), Label("隠れ", {10, 10, 100, 20}, false), Frame({0, 0, 5, 5}),
               Needs({10, 22, 100, 34})}, {"", "", "", "名前"}},
    // What comes before in the tab order is no label where it stands far away.
    LabelCase{"FarLabelBeforeItIsNone",
              {Label("選択色", {8, 4, 68, 12}), Needs({66, 51, 140, 61}), Label("G", {57, 52, 63, 60})},
              {"", "G", ""}},
    // Another control before it: the label that stands left on its row.
    LabelCase{"LabelLaterInTheTemplate",
              {Other({0, 0, 5, 5}), Needs({148, 35, 166, 47}), Label("R", {58, 37, 64, 45})}, {"", "R", ""}},
    // Nothing on its row: the nearest label above it.
    LabelCase{"NearestLabelAbove",
              {Label("遠く", {8, 4, 80, 12}), Other({10, 20, 90, 30}), Label("近く", {8, 37, 80, 45}),
               Needs({17, 49, 150, 61})}, {"", "", "", "近く"}},
    LabelCase{"NoLabelAnywhere", {Needs({10, 10, 50, 20}), Label("右", {60, 10, 80, 20})}, {"", ""}},
    LabelCase{"MnemonicsDropped", {Label("&File && Co", {0, 0, 80, 10}), Needs({0, 12, 80, 22})},
              {"", "File & Co"}}),
    [](const ::testing::TestParamInfo<LabelCase>& i) { return std::string(i.param.name); });
// clang-format on

}  // namespace
