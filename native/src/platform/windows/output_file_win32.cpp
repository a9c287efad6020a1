#include "platform/output_file.hpp"

#include <windows.h>

#include <atomic>
#include <utility>

#include "platform/part_file_name.hpp"
#include "platform/part_files_in_progress.hpp"
#include "platform/paths.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/file_handle_win32.hpp"
#include "platform/windows/text_win32.hpp"

namespace morvane::platform {

namespace {

using windows::as_handle;

// Temporary names are tried until one is free; another process's leftover may hold a few.
constexpr int temporary_name_tries = 100;
std::atomic<std::uint64_t> temporary_count{0};

void remove_part_file(const std::string& path) { DeleteFileW(windows::wide(path).c_str()); }

}  // namespace

std::string entry_output_path(std::string_view folder, std::string_view entry_name) {
    // Both separators already separate folders here.
    return join_path(folder, entry_name);
}

std::expected<OutputFile, std::string> OutputFile::create_for(const std::string& target) {
    // Write and attribute access: the read-only attribute is cleared through this handle.
    const auto create = [](const std::string& path, DWORD disposition) {
        return windows::owned(CreateFileW(windows::wide(path).c_str(),
                                          GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    // A name that ends with a separator names a folder: the system answers an attempt to create
    // it, which never makes a file.
    if (!target.empty() && (target.back() == '/' || target.back() == '\\')) {
        if (!create(target, CREATE_ALWAYS)) return std::unexpected(last_error_description());
        return std::unexpected(system_error_description(static_cast<int>(ERROR_DIRECTORY)));
    }
    const std::size_t separator = target.find_last_of("/\\");
    const std::string folder = separator == std::string::npos ? std::string() : target.substr(0, separator + 1);
    for (int attempt = 0; attempt < temporary_name_tries; ++attempt) {
        std::string temporary = folder + part_file_name(GetCurrentProcessId(), temporary_count++);
        FileHandle file;
        DWORD error = ERROR_SUCCESS;  // taken at once: releasing the lock may change the last error
        const auto started = PartFilesInProgress::start(temporary, [&] {
            file = create(temporary, CREATE_NEW);
            if (!file) error = GetLastError();
            return static_cast<bool>(file);
        });
        if (started == PartFilesInProgress::Start::writing_ended) return std::unexpected(std::string(writing_ended_text));
        if (started == PartFilesInProgress::Start::made) return OutputFile(std::move(file), std::move(temporary), target);
        if (error != ERROR_FILE_EXISTS) return std::unexpected(system_error_description(static_cast<int>(error)));
    }
    return std::unexpected(system_error_description(static_cast<int>(ERROR_FILE_EXISTS)));
}

void OutputFile::discard() {
    handle_.close();
    if (!temporary_.empty()) PartFilesInProgress::settle(temporary_, [&] { remove_part_file(temporary_); });
    temporary_.clear();
}

std::expected<void, std::string> OutputFile::commit() {
    // The data on the disk before the file takes the target's place, so that a power cut after
    // the move cannot leave an empty or torn target. An empty file has no data to lose.
    DWORD error = ERROR_SUCCESS;
    LARGE_INTEGER size{};
    const bool empty = GetFileSizeEx(as_handle(handle_), &size) && size.QuadPart == 0;
    if (!empty && !FlushFileBuffers(as_handle(handle_))) error = GetLastError();
    if (!handle_.close() && error == ERROR_SUCCESS) error = GetLastError();
    const bool settled = PartFilesInProgress::settle(temporary_, [&] {
        if (error == ERROR_SUCCESS && !MoveFileExW(windows::wide(temporary_).c_str(), windows::wide(target_).c_str(),
                                                   MOVEFILE_REPLACE_EXISTING))
            error = GetLastError();
        if (error != ERROR_SUCCESS) remove_part_file(temporary_);
    });
    temporary_.clear();
    if (!settled) return std::unexpected(std::string(writing_ended_text));
    if (error != ERROR_SUCCESS) return std::unexpected(system_error_description(static_cast<int>(error)));
    return {};
}

// A part file still open in a worker is deleted all the same (it was opened to share deletion):
// it goes once its handle closes, at the latest when the process ends.
void end_output_files() { PartFilesInProgress::end(remove_part_file); }

std::expected<void, std::string> OutputFile::write_all(std::span<const std::byte> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD written = 0;
        if (!WriteFile(as_handle(handle_), data.data() + done, static_cast<DWORD>(data.size() - done), &written,
                       nullptr))
            return std::unexpected(last_error_description());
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
