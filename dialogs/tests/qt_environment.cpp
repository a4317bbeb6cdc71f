// The Qt side is started once for all the dialog tests of this program.
#include "dialogs/tests/dialog_fixture.h"

namespace {

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new dialogtest::QtEnvironment());

}  // namespace
