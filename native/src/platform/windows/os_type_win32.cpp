#include "platform/os_type.hpp"

namespace morvane::platform {

// Every Windows the launcher runs on is of the NT line.
std::string os_type_name() { return "Windows_NT"; }

}  // namespace morvane::platform
