#include "platform/open_file.hpp"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/process.hpp"
#include "platform/windows/wide_text.hpp"

namespace morvane::platform {

namespace {

const std::intptr_t no_handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

OpenFile::OpenFile(OpenFile&& other) noexcept : handle_(std::exchange(other.handle_, no_handle)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, no_handle);
    }
    return *this;
}

OpenFile::~OpenFile() { close(); }

void OpenFile::close() {
    if (handle_ != no_handle) {
        CloseHandle(as_handle(handle_));
        handle_ = no_handle;
    }
}

std::expected<void, std::string> OpenFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(as_handle(handle_), bytes.data(), chunk, &written, nullptr)) {
            return std::unexpected(system_error_text(static_cast<int>(GetLastError())));
        }
        bytes.remove_prefix(written);
    }
    return {};
}

std::expected<OpenFile, std::string> create_or_truncate(const std::string& path) {
    // Shared with every reader, writer and deleter; not inherited by a client started later.
    const std::u16string units = windows::utf8_to_utf16(path);
    const std::wstring wide_path(units.begin(), units.end());
    const HANDLE file = CreateFileW(wide_path.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::unexpected(system_error_text(static_cast<int>(GetLastError())));
    }
    return OpenFile(reinterpret_cast<std::intptr_t>(file));
}

}  // namespace morvane::platform
