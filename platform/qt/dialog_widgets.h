// SPDX-License-Identifier: MIT
// Real Qt widgets behind the controls of the layer's dialogs: a page of
// widgets laid over the dialog's window, kept in step with the core's
// control state, reporting what the user does back to the core.
#pragma once

#include "platform/win32.h"

class QWidget;

namespace layer::qt {

// Installs the widgets as the core's dialog UI (Start() calls it).
void InstallDialogWidgets();
// Removes them again (Stop() calls it).
void RemoveDialogWidgets();

// The widget that shows a dialog control, or null (tests).
QWidget* ControlWidget(HWND ctl);
// The page that holds a dialog's control widgets, or null.
QWidget* DialogPage(HWND dlg);

}  // namespace layer::qt
