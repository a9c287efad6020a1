#pragma once
// The system's description of an error, in the two forms the launcher gives. The number is the
// system's own: an errno value on POSIX systems, a Windows error code on Windows.
#include <string>

namespace morvane::platform {

// The description alone, as "No such file or directory": the files, folders and single-instance
// guard give it, and the page shows it inside texts of its own.
std::string system_error_description(int error_number);

// The description with its number, as "No such file or directory (os error 2)": processes, the
// environment and files kept open give it.
std::string system_error_text(int error_number);

#ifdef _WIN32
// Both forms for the calling thread's last Windows error.
std::string last_error_description();
std::string last_error_text();
#endif

}  // namespace morvane::platform
