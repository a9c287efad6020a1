#pragma once
// On Windows a file handle's value is a HANDLE. Windows builds only.
#include <windows.h>

#include "platform/file_handle.hpp"

namespace morvane::platform::windows {

inline HANDLE as_handle(const FileHandle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

// Takes over a handle the system gave; INVALID_HANDLE_VALUE gives none.
inline FileHandle owned(HANDLE handle) { return FileHandle(reinterpret_cast<std::intptr_t>(handle)); }

}  // namespace morvane::platform::windows
