#include "platform/output_file.hpp"

#include <windows.h>

#include "platform/paths.hpp"
#include "platform/windows/text_win32.hpp"

namespace morvane::platform {

namespace {

const std::intptr_t no_handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

std::string entry_output_path(std::string_view folder, std::string_view entry_name) {
    // Both separators already separate folders here.
    return join_path(folder, entry_name);
}

std::expected<OutputFile, std::string> OutputFile::create_truncated(const std::string& path) {
    // Write and attribute access: the read-only attribute is cleared through this handle.
    const HANDLE file = CreateFileW(windows::wide(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES |
                                    FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::unexpected(windows::system_message(GetLastError()));
    return OutputFile(reinterpret_cast<std::intptr_t>(file));
}

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = no_handle; }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = no_handle;
    }
    return *this;
}

OutputFile::~OutputFile() { close(); }

void OutputFile::close() {
    if (handle_ != no_handle) CloseHandle(as_handle(handle_));
    handle_ = no_handle;
}

std::expected<void, std::string> OutputFile::write_all(std::span<const std::byte> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD written = 0;
        if (!WriteFile(as_handle(handle_), data.data() + done, static_cast<DWORD>(data.size() - done), &written,
                       nullptr))
            return std::unexpected(windows::system_message(GetLastError()));
        done += written;
    }
    return {};
}

void OutputFile::clear_read_only(std::optional<std::uint32_t>) {
    // Unix mode bits mean nothing here; only the read-only attribute goes.
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(as_handle(handle_), FileBasicInfo, &info, sizeof info)) return;
    info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(as_handle(handle_), FileBasicInfo, &info, sizeof info);
}

}  // namespace morvane::platform
