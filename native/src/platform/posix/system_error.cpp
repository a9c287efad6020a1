#include "platform/system_error.hpp"

#include <system_error>

namespace morvane::platform {

// The C library's text for the number, as strerror gives it, but safe on every thread: the files
// and the page's file operations fail on worker threads.
std::string system_error_description(int error_number) { return std::generic_category().message(error_number); }

}  // namespace morvane::platform
