/*
 * Names the kernel as uname reports it, with "Linux" when uname fails or reports nothing.
 */
#include "platform/os_type.hpp"

#include <sys/utsname.h>

namespace morvane::platform {

std::string os_type_name() {
    struct utsname name {};
    if (::uname(&name) == 0 && name.sysname[0] != '\0') return name.sysname;
    return "Linux";
}

}  // namespace morvane::platform
