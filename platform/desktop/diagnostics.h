// SPDX-License-Identifier: MIT
// The desktop services' logging category, quolbrix.services: which power
// status source answers and why, and every call to UPower, logind, the
// session manager, libcanberra or the session bus that failed, with what
// the program does instead. Info and debug are off unless the rules turn
// them on (QT_LOGGING_RULES='quolbrix.*=true'); warnings stay on.
#pragma once

#include <QLoggingCategory>

namespace layer {

Q_DECLARE_LOGGING_CATEGORY(lcServices)

}  // namespace layer
