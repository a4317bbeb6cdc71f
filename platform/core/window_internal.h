// Helpers of window.cpp that the other sources about windows use too.
#pragma once

#include "platform/win32.h"

namespace layer::core {

LONG Width(const RECT& r);
LONG Height(const RECT& r);

}  // namespace layer::core
