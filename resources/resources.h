// SPDX-License-Identifier: MIT
// The gadget's dialog templates and icon. They register themselves when the
// program starts; a test that resets the layer calls this to have them back.
#pragma once

namespace quolbrix {

void RegisterProgramResources();

}  // namespace quolbrix
