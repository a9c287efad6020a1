#include "platform/output_file.hpp"

#include <windows.h>

#include <atomic>
#include <utility>

#include "platform/paths.hpp"
#include "platform/windows/text_win32.hpp"

namespace morvane::platform {

namespace {

const std::intptr_t no_handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Temporary names are tried until one is free; another process's leftover may hold a few.
constexpr int temporary_name_tries = 100;
std::atomic<std::uint64_t> temporary_count{0};

}  // namespace

std::string entry_output_path(std::string_view folder, std::string_view entry_name) {
    // Both separators already separate folders here.
    return join_path(folder, entry_name);
}

std::expected<OutputFile, std::string> OutputFile::create_for(const std::string& target) {
    // Write and attribute access: the read-only attribute is cleared through this handle.
    const auto create = [](const std::string& path, DWORD disposition) {
        return CreateFileW(windows::wide(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    // A name that ends with a separator names a folder: the system answers an attempt to create
    // it, which never makes a file.
    if (!target.empty() && (target.back() == '/' || target.back() == '\\')) {
        const HANDLE file = create(target, CREATE_ALWAYS);
        if (file == INVALID_HANDLE_VALUE) return std::unexpected(windows::system_message(GetLastError()));
        CloseHandle(file);
        return std::unexpected(windows::system_message(ERROR_DIRECTORY));
    }
    const std::size_t separator = target.find_last_of("/\\");
    const std::string folder = separator == std::string::npos ? std::string() : target.substr(0, separator + 1);
    for (int attempt = 0; attempt < temporary_name_tries; ++attempt) {
        std::string temporary = folder + ".morvane-" + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(temporary_count++) + ".part";
        const HANDLE file = create(temporary, CREATE_NEW);
        if (file != INVALID_HANDLE_VALUE)
            return OutputFile(reinterpret_cast<std::intptr_t>(file), std::move(temporary), target);
        if (GetLastError() != ERROR_FILE_EXISTS) return std::unexpected(windows::system_message(GetLastError()));
    }
    return std::unexpected(windows::system_message(ERROR_FILE_EXISTS));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, no_handle)),
      temporary_(std::exchange(other.temporary_, {})),
      target_(std::move(other.target_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        handle_ = std::exchange(other.handle_, no_handle);
        temporary_ = std::exchange(other.temporary_, {});
        target_ = std::move(other.target_);
    }
    return *this;
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::close() {
    if (handle_ != no_handle) CloseHandle(as_handle(handle_));
    handle_ = no_handle;
}

void OutputFile::discard() {
    close();
    if (!temporary_.empty()) DeleteFileW(windows::wide(temporary_).c_str());
    temporary_.clear();
}

std::expected<void, std::string> OutputFile::commit() {
    const BOOL closed = CloseHandle(as_handle(std::exchange(handle_, no_handle)));
    if (!closed || !MoveFileExW(windows::wide(temporary_).c_str(), windows::wide(target_).c_str(),
                                MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        discard();
        return std::unexpected(windows::system_message(error));
    }
    temporary_.clear();
    return {};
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
