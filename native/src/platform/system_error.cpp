#include "platform/system_error.hpp"

#include <fmt/format.h>

namespace morvane::platform {

// The same on every platform: only the description is the system's.
std::string system_error_text(int error_number) {
    return fmt::format("{} (os error {})", system_error_description(error_number), error_number);
}

}  // namespace morvane::platform
