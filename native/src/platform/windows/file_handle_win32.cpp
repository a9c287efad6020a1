#include "platform/file_handle.hpp"

#include <windows.h>

namespace morvane::platform {

// Some calls give a null handle for none, so that is never closed either.
bool FileHandle::close() {
    if (value_ == none || value_ == 0) return true;
    return CloseHandle(reinterpret_cast<HANDLE>(release())) != 0;
}

}  // namespace morvane::platform
