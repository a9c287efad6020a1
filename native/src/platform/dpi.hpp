#pragma once
// The process's stand towards the system's display scaling, declared once before any window exists.

namespace morvane::platform {

// Asks the system to scale the process by the system DPI setting. The answer is not examined: a
// refused call changes nothing.
void declare_dpi_awareness();

}  // namespace morvane::platform
