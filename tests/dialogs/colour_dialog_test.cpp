// SPDX-License-Identifier: MIT
// The colour dialog, opened from the system menu and used with the mouse and
// the keyboard.

#include <QContextMenuEvent>
#include <QMenu>

#include "palette/appaldlg.h"
#include "testing/layer.h"
#include "tests/dialogs/dialog_fixture.h"

namespace {

using namespace dialogtest;
constexpr UINT kColour = 0xE003;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << c.r << ',' << c.g << ',' << c.b; }

class ColourDialogTest : public DialogAppTest {
protected:
    AppPalette& pal() { return *win->appPalette; }
    Rgb Now(int i) { return {pal().NowUse[i].r, pal().NowUse[i].g, pal().NowUse[i].b}; }
    Rgb Def(int i) { return {pal().Default[i].r, pal().Default[i].g, pal().Default[i].b}; }
    std::vector<Rgb> All() {
        std::vector<Rgb> out;
        for (int i = 0; i < pal().PalNum; ++i) out.push_back(Now(i));
        return out;
    }
    static QScrollBar* Bar(HWND dlg, int id) { return WidgetAs<QScrollBar>(dlg, id); }
};

TEST_F(ColourDialogTest, OpensOnTheEntryChosenLast) {
    Start();
    int firstIndex = -1;
    Command(kColour, {[&](HWND dlg) {
                firstIndex = WidgetAs<QComboBox>(dlg, 100)->currentIndex();
                Choose(dlg, 3);
                Click(dlg, IDCANCEL);
            }});
    EXPECT_EQ(firstIndex, 0);
    EXPECT_EQ(pal().dlgnow, 3);
    int index = -1;
    std::vector<std::string> boxes;
    int barPos = -1;
    Command(kColour, {[&](HWND dlg) {
                index = WidgetAs<QComboBox>(dlg, 100)->currentIndex();
                for (int id : {301, 302, 303}) boxes.push_back(Text(dlg, id));
                barPos = Bar(dlg, 202)->value();
                Click(dlg, IDCANCEL);
            }});
    EXPECT_EQ(index, 3);
    const Rgb c = Now(3);
    EXPECT_EQ(boxes, (std::vector<std::string>{std::to_string(c.r), std::to_string(c.g), std::to_string(c.b)}));
    EXPECT_EQ(barPos, c.g);
}

struct ScrollCase {
    int start;
    QStyle::SubControl part;
    int expected;
    const char* name;
};

void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.name; }

class ColourScrollTest : public ColourDialogTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ColourScrollTest, EachCodeAtItsEdges) {
    const ScrollCase c = GetParam();
    Start();
    int red = -1, pos = -1, thumb = -1;
    std::string box;
    Command(kColour, {[&](HWND dlg) {
                          Type(dlg, 301, std::to_string(c.start).c_str());
                          ASSERT_EQ(Now(0).r, c.start);
                      },
                      [&](HWND dlg) {
                          QScrollBar* bar = Bar(dlg, 201);
                          QTest::mouseClick(bar, Qt::LeftButton, {}, PartOf(bar, c.part));
                      },
                      [&](HWND dlg) {
                          red = Now(0).r;
                          pos = GetScrollPos(GetDlgItem(dlg, 201), SB_CTL);
                          thumb = Bar(dlg, 201)->value();
                          box = Text(dlg, 301);
                          Click(dlg, IDCANCEL);
                      }});
    EXPECT_EQ(red, c.expected) << c.name;
    EXPECT_EQ(pos, c.expected) << c.name;
    EXPECT_EQ(thumb, c.expected) << c.name;
    EXPECT_EQ(box, std::to_string(c.expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Edges, ColourScrollTest,
                         ::testing::Values(ScrollCase{254, QStyle::SC_ScrollBarAddLine, 255, "line right at 254"},
                                           ScrollCase{255, QStyle::SC_ScrollBarAddLine, 255, "line right at 255"},
                                           ScrollCase{0, QStyle::SC_ScrollBarSubLine, 0, "line left at 0"},
                                           ScrollCase{1, QStyle::SC_ScrollBarSubLine, 0, "line left at 1"},
                                           ScrollCase{10, QStyle::SC_ScrollBarSubPage, 10, "page left at 10"},
                                           ScrollCase{100, QStyle::SC_ScrollBarSubPage, 84, "page left at 100"},
                                           ScrollCase{245, QStyle::SC_ScrollBarAddPage, 245, "page right at 245"},
                                           ScrollCase{100, QStyle::SC_ScrollBarAddPage, 116, "page right at 100"}));

struct MenuCase {
    const char* item;
    int expected;  // -1: any value the thumb was put at, as long as all agree
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.item; }

class ColourScrollMenuTest : public ColourDialogTest, public ::testing::WithParamInterface<MenuCase> {};

// The bar's context menu: every choice reaches the dialog as the platform's
// scroll code, so the thumb, the number box and the colour never disagree.
TEST_P(ColourScrollMenuTest, ChoiceAgreesWithTheBox) {
    const MenuCase c = GetParam();
    Start();
    int red = -1, thumb = -1;
    std::string box;
    bool found = false;
    Command(kColour, {[&](HWND dlg) { Type(dlg, 301, "100"); },
                      [&](HWND dlg) {
                          QScrollBar* bar = Bar(dlg, 201);
                          const QPoint at(bar->width() * 7 / 8, bar->height() / 2);
                          QContextMenuEvent e(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
                          QApplication::sendEvent(bar, &e);
                          for (QMenu* menu : bar->findChildren<QMenu*>())
                              for (QAction* a : menu->actions())
                                  if (a->text() == QString::fromUtf8(c.item)) {
                                      found = true;
                                      a->trigger();
                                      menu->close();
                                  }
                      },
                      [&](HWND dlg) {
                          red = Now(0).r;
                          thumb = Bar(dlg, 201)->value();
                          box = Text(dlg, 301);
                          Click(dlg, IDCANCEL);
                      }});
    ASSERT_TRUE(found) << c.item;
    EXPECT_EQ(thumb, red) << c.item;
    EXPECT_EQ(box, std::to_string(red)) << c.item;
    if (c.expected >= 0)
        EXPECT_EQ(red, c.expected) << c.item;
    else
        EXPECT_GT(red, 150) << c.item;  // the point clicked, near the right end
}

INSTANTIATE_TEST_SUITE_P(Items, ColourScrollMenuTest,
                         ::testing::Values(MenuCase{"ここにスクロール", -1}, MenuCase{"左端", 100},
                                           MenuCase{"右端", 100}, MenuCase{"1 ページ左へ", 84},
                                           MenuCase{"1 ページ右へ", 116}, MenuCase{"左へスクロール", 99},
                                           MenuCase{"右へスクロール", 101}));

TEST_F(ColourDialogTest, ChoosingFromTheOpenedListSwitchesTheEntry) {
    Start();
    bool opened = false;
    std::string green;
    Command(kColour, {[&](HWND dlg) { Click(dlg, 100); },
                      [&](HWND dlg) {
                          auto* combo = WidgetAs<QComboBox>(dlg, 100);
                          opened = combo->view()->isVisible();
                          // Down twice in the open list, then Enter.
                          QAbstractItemView* view = combo->view();
                          QTest::keyClick(view, Qt::Key_Down);
                          QTest::keyClick(view, Qt::Key_Down);
                          QTest::keyClick(view, Qt::Key_Return);
                      },
                      [&](HWND dlg) {
                          green = Text(dlg, 302);
                          Click(dlg, IDCANCEL);
                      }});
    EXPECT_TRUE(opened);
    EXPECT_EQ(pal().dlgnow, 2);
    EXPECT_EQ(green, std::to_string(Now(2).g));
}

TEST_F(ColourDialogTest, DraggingTheThumbChangesNothingUntilItIsReleased) {
    Start();
    int redWhileDragging = -1, posWhileDragging = -1, thumbAtRelease = -1;
    std::string boxWhileDragging;
    Command(kColour, {[&](HWND dlg) { Type(dlg, 301, "100"); },
                      [&](HWND dlg) {
                          QScrollBar* bar = Bar(dlg, 201);
                          QPoint from = PartOf(bar, QStyle::SC_ScrollBarSlider);
                          QTest::mousePress(bar, Qt::LeftButton, {}, from);
                          QTest::mouseMove(bar, from + QPoint(25, 0));
                          redWhileDragging = Now(0).r;
                          posWhileDragging = GetScrollPos(GetDlgItem(dlg, 201), SB_CTL);
                          boxWhileDragging = Text(dlg, 301);
                          thumbAtRelease = bar->sliderPosition();
                          QTest::mouseRelease(bar, Qt::LeftButton, {}, from + QPoint(25, 0));
                      },
                      [&](HWND dlg) { Click(dlg, 103); }});
    EXPECT_EQ(redWhileDragging, 100);
    EXPECT_EQ(posWhileDragging, 100);
    EXPECT_EQ(boxWhileDragging, "100");
    EXPECT_GT(thumbAtRelease, 100);
    EXPECT_EQ(Now(0).r, thumbAtRelease);
}

TEST_F(ColourDialogTest, TypedNumbersSetTheColourAndItsBar) {
    Start();
    const Rgb before = Now(0);
    int pos = -1;
    std::vector<int> reds;
    Command(kColour, {[&](HWND dlg) {
                Type(dlg, 301, "300");
                reds.push_back(Now(0).r);
                pos = GetScrollPos(GetDlgItem(dlg, 201), SB_CTL);
                Type(dlg, 301, "-");
                reds.push_back(Now(0).r);
                Type(dlg, 301, "a");
                reds.push_back(Now(0).r);
                Type(dlg, 303, "7");
                Click(dlg, 103);
            }});
    EXPECT_EQ(reds, (std::vector<int>{44, 44, 44}));
    EXPECT_EQ(pos, 255);
    EXPECT_EQ(Now(0).b, 7);
    EXPECT_EQ(Now(0).g, before.g);
}

// Tab from the list: its kill-focus handler writes the three boxes again,
// which leaves the red box's caret at its start with nothing selected, as
// under Wine; Tab on into the green box, whose neighbour writes nothing,
// selects all of it, so that typing replaces its number.
TEST_F(ColourDialogTest, TabFromTheListLeavesTheRedBoxCaretAtItsStart) {
    Start();
    int redCaret = -1;
    bool redSelected = true, greenAll = false;
    std::string green;
    Command(kColour, {[&](HWND dlg) {
                Widget(dlg, 100)->setFocus();
                Key(dlg, 100, Qt::Key_Tab);
                QCoreApplication::processEvents();
                auto* red = WidgetAs<QLineEdit>(dlg, 301);
                ASSERT_NE(red, nullptr);
                ASSERT_EQ(GetDlgCtrlID(layer::DialogFocus(dlg)), 301);
                redCaret = red->cursorPosition();
                redSelected = red->hasSelectedText();
                Key(dlg, 301, Qt::Key_Tab);
                QCoreApplication::processEvents();
                auto* g = WidgetAs<QLineEdit>(dlg, 302);
                greenAll = GetDlgCtrlID(layer::DialogFocus(dlg)) == 302 && g->selectedText() == g->text() &&
                           !g->text().isEmpty();
                QTest::keyClicks(g, QStringLiteral("200"));
                green = Text(dlg, 302);
                Click(dlg, IDCANCEL);
            }});
    EXPECT_EQ(redCaret, 0);
    EXPECT_FALSE(redSelected);
    EXPECT_TRUE(greenAll);
    EXPECT_EQ(green, "200");
}

TEST_F(ColourDialogTest, DefaultThenCancelRestoresEveryEntry) {
    Start();
    const std::vector<Rgb> before = All();
    const std::string stored = ini.Get("ApplicationColor(0)");
    std::vector<Rgb> afterDefault;
    Command(kColour, {[&](HWND dlg) {
                Type(dlg, 301, "1");
                Choose(dlg, 5);
                Type(dlg, 302, "2");
                Click(dlg, 102);
                afterDefault = All();
                Click(dlg, IDCANCEL);
            }});
    for (int i = 0; i < pal().PalNum; ++i) EXPECT_EQ(afterDefault[static_cast<size_t>(i)], Def(i)) << "entry " << i;
    EXPECT_EQ(All(), before);
    EXPECT_EQ(ini.Get("ApplicationColor(0)"), stored);
}

TEST_F(ColourDialogTest, SetWritesAllThirteenKeys) {
    Start();
    for (int i = 0; i < 13; ++i) {
        std::string key = "ApplicationColor(" + std::to_string(i) + ")";
        WriteProfileStringA(testsupport::kSection, key.c_str(), nullptr);
    }
    Command(kColour, {[&](HWND dlg) {
                Type(dlg, 301, "10");
                Choose(dlg, 4);
                Type(dlg, 303, "20");
                Click(dlg, 103);
            }});
    for (int i = 0; i < 13; ++i) {
        const Rgb c = Now(i);
        std::string want = std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
        EXPECT_EQ(ini.Get("ApplicationColor(" + std::to_string(i) + ")"), want) << "entry " << i;
    }
    EXPECT_EQ(Now(0).r, 10);
    EXPECT_EQ(Now(4).b, 20);
    EXPECT_EQ(pal().status, 1);
}

TEST_F(ColourDialogTest, EnterDoesNothingAndEscapeCancels) {
    Start();
    const Rgb before = Now(0);
    bool openAfterEnter = false;
    int redAfterEnter = -1;
    Command(kColour, {[&](HWND dlg) {
                          Type(dlg, 301, "5");
                          Key(dlg, 301, Qt::Key_Return);
                      },
                      [&](HWND dlg) {
                          openAfterEnter = IsWindow(dlg) && layer::IsDialogWindow(dlg);
                          redAfterEnter = Now(0).r;
                          Key(dlg, 301, Qt::Key_Escape);
                      }});
    EXPECT_TRUE(openAfterEnter);
    EXPECT_EQ(redAfterEnter, 5);
    EXPECT_EQ(Now(0), before);
    EXPECT_EQ(pal().status, 0);
}

TEST_F(ColourDialogTest, TheCloseBoxCancels) {
    Start();
    const Rgb before = Now(0);
    Command(kColour, {[&](HWND dlg) { Type(dlg, 302, "9"); }, [&](HWND dlg) { layer::NativeClose(dlg); }});
    EXPECT_EQ(Now(0), before);
}

TEST_F(ColourDialogTest, ViewAndBarsShowTheirColours) {
    Start();
    QImage view, red, green, blue;
    QPoint redPage, greenPage, bluePage;
    Command(kColour, {[&](HWND dlg) {
                          Type(dlg, 301, "300");
                          Type(dlg, 302, "128");
                          Type(dlg, 303, "128");
                          Type(dlg, 301, "128");
                      },
                      [&](HWND dlg) {
                          view = Widget(dlg, 101)->grab().toImage();
                          red = Bar(dlg, 201)->grab().toImage();
                          green = Bar(dlg, 202)->grab().toImage();
                          blue = Bar(dlg, 203)->grab().toImage();
                          redPage = PartOf(Bar(dlg, 201), QStyle::SC_ScrollBarAddPage);
                          greenPage = PartOf(Bar(dlg, 202), QStyle::SC_ScrollBarSubPage);
                          bluePage = PartOf(Bar(dlg, 203), QStyle::SC_ScrollBarAddPage);
                          Click(dlg, IDCANCEL);
                      }});
    ASSERT_FALSE(view.isNull());
    EXPECT_EQ(view.pixel(view.rect().center()) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(red.pixel(redPage) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(green.pixel(greenPage) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(blue.pixel(bluePage) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(ColourDialogTest, AfterTheDialogThePictureIsRecolouredAndRepainted) {
    Start();
    // Background 1 (entry 10) is picture colour 0; garble it and show that.
    RGBQUAD& slot = win->dibinfo->bmiColors[0];
    slot = RGBQUAD{0xFF, 0x00, 0xFF, 0};
    InvalidateRect(hwnd(), nullptr, FALSE);
    testsupport::DispatchDue();
    auto magentaPixels = [&] {
        int w = 0, h = 0, n = 0;
        const uint32_t* px = layer::SurfacePixels(hwnd(), &w, &h);
        for (int i = 0; px && i < w * h; ++i) n += px[i] == 0x00FF00FFu;
        return n;
    };
    ASSERT_GT(magentaPixels(), 0);
    Command(kColour, {[&](HWND dlg) { Click(dlg, IDCANCEL); }});
    const Rgb bg = Now(10);
    EXPECT_EQ((Rgb{slot.rgbRed, slot.rgbGreen, slot.rgbBlue}), bg);
    testsupport::DispatchDue();
    EXPECT_EQ(magentaPixels(), 0);
}

// On the emulated palette display the panel shows a colour edit at once,
// while the dialog is still open; on a true-colour one only after it ends.
class ColourPreviewTest : public ColourDialogTest, public ::testing::WithParamInterface<bool> {
protected:
    static uint32_t Packed(const Rgb& c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | uint32_t(c.b); }
    testsupport::DigitPixels Digits(const Rgb& lit) { return testsupport::CountDigitPixels(*win, Packed(lit)); }
    layer::testing::ScopedPaletteEmulation emulation{GetParam()};
};

TEST_P(ColourPreviewTest, TheRedBarMovesThePanelsDigitsBeforeTheDialogCloses) {
    Start();
    testsupport::DispatchDue();
    ASSERT_EQ(FaceShown(), "8 88 88");
    const Rgb before = Now(0);  // 数字オレンジ, the lit digits
    ASSERT_EQ(Digits(before).litWrong, 0);
    Rgb edited{};
    testsupport::DigitPixels during, cancelled;
    Command(kColour, {
                         [&](HWND dlg) {
                             Choose(dlg, 0);
                             QScrollBar* bar = Bar(dlg, 201);
                             QTest::mouseClick(bar, Qt::LeftButton, {},
                                               PartOf(bar, before.r > 15 ? QStyle::SC_ScrollBarSubPage
                                                                         : QStyle::SC_ScrollBarAddPage));
                         },
                         [&](HWND dlg) {
                             edited = Now(0);
                             during = Digits(GetParam() ? edited : before);
                             Click(dlg, IDCANCEL);
                         },
                     });
    ASSERT_NE(edited, before);
    EXPECT_EQ(edited.r, before.r > 15 ? before.r - 16 : before.r + 16);
    EXPECT_GT(during.lit, 5000) << (GetParam() ? "the new colour" : "the old colour") << " while the dialog is open";
    EXPECT_EQ(during.litWrong, 0);
    EXPECT_EQ(during.unlitWrong, 0);
    // Cancel puts the colour back, on the panel too.
    EXPECT_EQ(Now(0), before);
    cancelled = Digits(before);
    EXPECT_EQ(cancelled.litWrong, 0);
    testsupport::DispatchDue();
    EXPECT_EQ(Digits(before).litWrong, 0);
}

TEST_P(ColourPreviewTest, SetKeepsTheEditedColourOnThePanel) {
    Start();
    testsupport::DispatchDue();
    const Rgb before = Now(0);
    Command(kColour, {[&](HWND dlg) { Type(dlg, 302, std::to_string(before.g ^ 0x40).c_str()); },
                      [&](HWND dlg) { Click(dlg, 103); }});
    const Rgb kept = Now(0);
    ASSERT_EQ(kept.g, before.g ^ 0x40);
    testsupport::DispatchDue();
    EXPECT_EQ(Digits(kept).litWrong, 0);
    EXPECT_GT(Digits(kept).lit, 5000);
}

INSTANTIATE_TEST_SUITE_P(Display, ColourPreviewTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Palette" : "TrueColour");
                         });

}  // namespace
