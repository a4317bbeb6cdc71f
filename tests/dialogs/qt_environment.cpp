// SPDX-License-Identifier: MIT
// The Qt side is started once for all the dialog tests of this program.
#include "tests/dialogs/dialog_fixture.h"

namespace {

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new dialogtest::QtEnvironment());

}  // namespace
