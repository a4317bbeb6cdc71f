#include "platform/services/desktop_services.h"

namespace layer {
void InstallDesktopServices() {}
}  // namespace layer
