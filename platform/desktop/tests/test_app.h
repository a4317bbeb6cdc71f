// SPDX-License-Identifier: MIT
// One QCoreApplication for the whole test program: the services hand work
// to the GUI thread through its event loop.
#pragma once

namespace layer::testing {
void EnsureApp();
}
