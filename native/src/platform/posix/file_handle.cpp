/*
 * Closes a descriptor on POSIX, releasing it first so a second close finds none and succeeds.
 */
#include "platform/file_handle.hpp"

#include <unistd.h>

namespace morvane::platform {

bool FileHandle::close() {
    if (value_ == none) return true;
    return ::close(static_cast<int>(release())) == 0;
}

}  // namespace morvane::platform
