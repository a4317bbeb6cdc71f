// SPDX-License-Identifier: MIT
// What screen readers see of the layer's windows through Qt's accessibility
// (AT-SPI on Linux): dialogs with the dialog role, radio buttons with the
// radio role, controls without a caption named by their label, and a
// program's own window named by what it shows (platform/accessible_reading.h).
#pragma once

#include <QRadioButton>
#include <QString>

#include <string>
#include <vector>

#include "platform/win32.h"

namespace layer::qt {

// Installs the interfaces below into Qt's accessibility; Start() calls it.
void InstallAccessibility();

// A dialog's radio button. The core keeps the groups, so Qt's own
// exclusivity is off, and Qt would then call it a check box: its
// accessible says radio button. Takes clicks on its whole rectangle.
class RadioButton : public QRadioButton {
    Q_OBJECT
public:
    RadioButton(const QString& text, QWidget* parent);

protected:
    bool hitButton(const QPoint& pos) const override;
};

// The label of each control that has no caption of its own, by the
// platform's rule: the static text just before it in the tab order, which
// must stand where a label stands (left of it on its row, or right above
// it). Where the template puts its labels elsewhere, the static text that
// stands left of it on its row, else the nearest one above it, names it.
struct LabelledControl {
    enum class Kind { Text, Decoration, NeedsLabel, Other } kind = Kind::Other;
    RECT rect{};
    std::string text;  // a Text's text
    bool visible = true;
};
std::vector<std::string> LabelsOf(const std::vector<LabelledControl>& controls);
// A label's text as a name: mnemonic ampersands dropped ("&&" is one).
std::string WithoutMnemonics(const std::string& text);

// Told by a top-level window's widget each time the core drew into it:
// reads the program's reading of the window (when an assistive technology
// listens) and sends a new state at once, a new name at most once a second.
void WindowDrawn(QWidget* window, HWND hwnd);

// Reads as if an assistive technology listened: for tests on a platform
// without accessibility (offscreen), where Qt never turns it on.
void SetReadingForced(bool on);

// The minimum time between two names of the same state.
inline constexpr int kReadingIntervalMs = 1000;

}  // namespace layer::qt
