// SPDX-License-Identifier: MIT
#include "platform/qt/diagnostics.h"

namespace layer::qt {

// Defines the backend's logging categories; QtWarningMsg is the least severe level each lets
// through until a logging rule changes it.
Q_LOGGING_CATEGORY(lcPresent, "quolbrix.present", QtWarningMsg)
Q_LOGGING_CATEGORY(lcIcon, "quolbrix.icon", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTray, "quolbrix.tray", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWait, "quolbrix.wait", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWm, "quolbrix.wm", QtWarningMsg)

}  // namespace layer::qt
