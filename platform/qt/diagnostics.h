// SPDX-License-Identifier: MIT
// The backend's logging categories. Each says why the backend took a
// fallback: at info level what it does instead and why, at debug level the
// details. Both are off unless the rules turn them on
// (QT_LOGGING_RULES='quolbrix.*=true'); warnings stay on. docs/testing.md,
// "Diagnostics", lists what each says.
#pragma once

#include <QLoggingCategory>

namespace layer::qt {

// quolbrix.present: shared memory, the direct put, Qt's painting.
Q_DECLARE_LOGGING_CATEGORY(lcPresent)
// quolbrix.icon: the window icon, written as _NET_WM_ICON or left to Qt.
Q_DECLARE_LOGGING_CATEGORY(lcIcon)
// quolbrix.tray: the tray icon, made, waiting for a tray, or never.
Q_DECLARE_LOGGING_CATEGORY(lcTray)
// quolbrix.wait: what ends a wait of the core's loop.
Q_DECLARE_LOGGING_CATEGORY(lcWait)
// quolbrix.wm: what the layer asks of the window manager or does in its
// stead: a frame brought inside a work area, a keyboard move or resize.
Q_DECLARE_LOGGING_CATEGORY(lcWm)

}  // namespace layer::qt
