// SPDX-License-Identifier: MIT
#include "platform/desktop/tests/test_app.h"

#include <QCoreApplication>

namespace layer::testing {

void EnsureApp() {
    static int argc = 1;
    static char name[] = "services_test";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: Qt cannot be torn down from a static
    // destructor.
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

}  // namespace layer::testing
