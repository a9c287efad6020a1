#pragma once
// The operating system's type, as its own name for itself.
#include <string>

namespace morvane::platform {

// "Linux" or "Darwin" on POSIX systems (the kernel's name, "Linux" when it gives none), and
// "Windows_NT" on Windows.
std::string os_type_name();

}  // namespace morvane::platform
