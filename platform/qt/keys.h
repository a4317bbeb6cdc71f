// SPDX-License-Identifier: MIT
// The key map between Qt's keys and the layer's virtual-key codes.
#pragma once

#include "platform/win32.h"

namespace layer::qt {

// The code a Qt key goes to the core with, 0 for a key it has none for.
UINT VirtualKeyFor(int key);
// The Qt key of a virtual-key code, for keys replayed into a popup menu.
int QtKeyFor(UINT vk);

}  // namespace layer::qt
