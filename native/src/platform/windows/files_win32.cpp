#include "platform/files.hpp"

#include <windows.h>

#include "platform/windows/text_win32.hpp"

namespace morvane::platform {

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const std::intptr_t no_handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::string& path) {
    // No backup semantics: a folder does not open. Only files on a disk count, not devices.
    const HANDLE file = CreateFileW(windows::wide(path).c_str(), GENERIC_READ, share_all, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return std::nullopt;
    }
    return ReadOnlyFile(reinterpret_cast<std::intptr_t>(file));
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : handle_(other.handle_) {
    other.handle_ = no_handle;
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = no_handle;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() { close(); }

void ReadOnlyFile::close() {
    if (handle_ != no_handle) CloseHandle(as_handle(handle_));
    handle_ = no_handle;
}

std::optional<std::size_t> ReadOnlyFile::read_some(std::span<std::byte> buffer) {
    DWORD read = 0;
    if (!ReadFile(as_handle(handle_), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
        return std::nullopt;
    }
    return read;
}

std::expected<void, AppendFailure> append_to_file(const std::string& path, std::string_view data) {
    const HANDLE file = CreateFileW(windows::wide(path).c_str(), FILE_APPEND_DATA, share_all, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::unexpected(AppendFailure{AppendFailure::Stage::open, windows::system_message(GetLastError())});
    }
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD written = 0;
        if (!WriteFile(file, data.data() + done, static_cast<DWORD>(data.size() - done), &written, nullptr)) {
            const DWORD error = GetLastError();
            CloseHandle(file);
            return std::unexpected(AppendFailure{AppendFailure::Stage::write, windows::system_message(error)});
        }
        done += written;
    }
    CloseHandle(file);
    return {};
}

}  // namespace morvane::platform
