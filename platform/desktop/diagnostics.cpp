// SPDX-License-Identifier: MIT
#include "platform/desktop/diagnostics.h"

namespace layer {

Q_LOGGING_CATEGORY(lcServices, "quolbrix.services", QtWarningMsg)

}  // namespace layer
