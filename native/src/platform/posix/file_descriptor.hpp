#pragma once
// On this platform a file handle's value is a descriptor.
#include "platform/file_handle.hpp"

namespace morvane::platform {

inline int as_fd(const FileHandle& handle) { return static_cast<int>(handle.get()); }

}  // namespace morvane::platform
