// SPDX-License-Identifier: MIT
// The gadget's main window with the real Qt widgets (offscreen), and a way to
// act in a modal dialog as a user would: steps that run one after the other
// while the dialog's own loop waits for input.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "app/tests/app_fixture.h"
#include "platform/core/dialog_ui.h"
#include "platform/qt/dialog_widgets.h"
#include "platform/qt/qt_layer.h"
#include "resources/resources.h"

namespace dialogtest {

using Step = std::function<void(HWND dlg)>;

// Runs one step each time the modal loop has nothing to do. If the steps run
// out while the dialog is still open, it is ended with kRanOut so that a
// broken test fails instead of hanging.
constexpr INT_PTR kRanOut = -77;
class Script {
public:
    explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {
        layer::SetModalIdleHook([this](HWND dlg) {
            dialog_ = dlg;
            if (next_ < steps_.size()) {
                steps_[next_++](dlg);
                PostMessageA(dlg, WM_NULL, 0, 0);
            } else {
                ranOut_ = true;
                EndDialog(dlg, kRanOut);
            }
        });
    }
    ~Script() { layer::SetModalIdleHook(nullptr); }
    bool ranOut() const { return ranOut_; }
    size_t done() const { return next_; }
    HWND dialog() const { return dialog_; }

private:
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool ranOut_ = false;
    HWND dialog_ = nullptr;
};

inline QWidget* Widget(HWND dlg, int id) { return layer::qt::ControlWidget(GetDlgItem(dlg, id)); }

template <typename T>
T* WidgetAs(HWND dlg, int id) {
    return dynamic_cast<T*>(Widget(dlg, id));
}

// A left click in the middle of the control.
inline void Click(HWND dlg, int id) {
    QWidget* w = Widget(dlg, id);
    ASSERT_NE(w, nullptr) << "no widget for control " << id;
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Replaces an edit's text by typing, as a user who selected all first.
inline void Type(HWND dlg, int id, const char* text) {
    auto* e = WidgetAs<QLineEdit>(dlg, id);
    ASSERT_NE(e, nullptr) << "no edit " << id;
    e->setFocus();
    // The focus arrives, with what leaving the old control does to the
    // boxes (the colour list writes them again), before the user selects.
    QCoreApplication::processEvents();
    e->selectAll();
    if (*text)
        QTest::keyClicks(e, QString::fromUtf8(text));
    else
        QTest::keyClick(e, Qt::Key_Backspace);
}

inline std::string Text(HWND dlg, int id) {
    char buf[600] = {};
    GetDlgItemTextA(dlg, id, buf, sizeof buf);
    return buf;
}

// A key pressed on the control.
inline void Key(HWND dlg, int id, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    QWidget* w = Widget(dlg, id);
    ASSERT_NE(w, nullptr) << "no widget for control " << id;
    QTest::keyClick(w, key, mods);
}

// Picks entry n of the dialog's list (control 100) with the arrow keys, as
// a user on a closed list.
inline void Choose(HWND dlg, int n) {
    auto* combo = WidgetAs<QComboBox>(dlg, 100);
    ASSERT_NE(combo, nullptr);
    combo->setFocus();
    while (combo->currentIndex() < n) QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > n) QTest::keyClick(combo, Qt::Key_Up);
}

inline bool Checked(HWND dlg, int id) {
    auto* b = WidgetAs<QAbstractButton>(dlg, id);
    return b && b->isChecked();
}

// A point inside one part of a scroll bar (arrows, page areas, thumb).
inline QPoint PartOf(QScrollBar* bar, QStyle::SubControl part) {
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    opt.subControls = QStyle::SC_All;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, bar).center();
}

// Starts the Qt side once for the test program.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        layer::qt::Start(argc_, argv_);
    }
    void TearDown() override { layer::qt::Stop(); }

private:
    int argc_ = 1;
    char name_[16] = "dialog_test";
    char* argv_[2] = {name_, nullptr};
};

// The main window of the gadget, built as the program builds it, with the
// dialogs opened through its system-menu commands.
class DialogAppTest : public testsupport::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (IsSkipped()) return;
        quolbrix::RegisterProgramResources();
    }
    // Sends the system-menu command while the steps act in the dialog.
    // Returns the number of steps that ran; fails when the dialog was left open.
    size_t Command(UINT cmd, std::vector<Step> steps) {
        Script s(std::move(steps));
        SendMessageA(hwnd(), WM_SYSCOMMAND, cmd, 0);
        EXPECT_FALSE(s.ranOut()) << "the dialog was still open after the last step";
        lastDialog = s.dialog();
        return s.done();
    }
    // Runs a dialog call directly (ChangeDialog, Execute) while the steps act.
    template <typename F>
    auto Run(F call, std::vector<Step> steps) {
        Script s(std::move(steps));
        auto r = call();
        EXPECT_FALSE(s.ranOut()) << "the dialog was still open after the last step";
        lastDialog = s.dialog();
        return r;
    }
    HWND lastDialog = nullptr;
};

}  // namespace dialogtest
