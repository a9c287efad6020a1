#include "platform/system_error.hpp"

#include <cstring>

namespace morvane::platform {

std::string system_error_description(int error_number) { return std::strerror(error_number); }

}  // namespace morvane::platform
