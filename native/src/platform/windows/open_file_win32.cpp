/*
 * Writes to files kept open on Windows: create_or_truncate opens a path for writing, making the
 * file or emptying it, and hands the handle to an OpenFile, whose write_all writes every byte or
 * gives the system's error text.
 */
#include "platform/open_file.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/system_error.hpp"
#include "platform/windows/file_handle_win32.hpp"
#include "platform/windows/text_win32.hpp"

namespace morvane::platform {

std::expected<void, std::string> OpenFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        // Each WriteFile takes at most 1 GiB, since its DWORD length cannot hold every size_t; a 3
        // GiB buffer needs three calls or more.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(windows::as_handle(handle_), bytes.data(), chunk, &written, nullptr)) {
            return std::unexpected(last_error_text());
        }
        bytes.remove_prefix(written);
    }
    return {};
}

std::expected<OpenFile, std::string> create_or_truncate(const std::string& path) {
    // Shared with every reader, writer and deleter; not inherited by a client started later.
    FileHandle file = windows::owned(CreateFileW(windows::wide(path).c_str(), GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(last_error_text());
    return OpenFile(std::move(file));
}

}  // namespace morvane::platform
