#include "platform/dpi.hpp"

#include <windows.h>
#include <shellscalingapi.h>

namespace morvane::platform {

// System-aware, not per monitor: on a monitor with another scaling the system stretches the image.
// The manifest declares no awareness, so this first call decides it for the whole run.
void declare_dpi_awareness() { (void)SetProcessDpiAwareness(PROCESS_SYSTEM_DPI_AWARE); }

}  // namespace morvane::platform
