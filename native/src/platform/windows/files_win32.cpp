#include "platform/files.hpp"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/part_file_name.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/file_handle_win32.hpp"
#include "platform/windows/text_win32.hpp"

namespace morvane::platform {

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Temporary names are tried until one is free; a launcher killed in between leaves one behind.
constexpr int temporary_name_tries = 100;
std::atomic<std::uint64_t> temporary_count{0};
bool is_dot_entry(const wchar_t* name) {
    return (name[0] == L'.' && name[1] == L'\0') || (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

// Deletes the file itself, never what a link or junction there leads to: it is opened as it
// stands (the reparse point itself, not its target), looked at through that handle, and marked for
// deletion through the same handle.
void remove_plain_file(const std::string& path) {
    const FileHandle file = windows::owned(CreateFileW(windows::wide(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                                       share_all, nullptr, OPEN_EXISTING,
                                                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                                       nullptr));
    if (!file) return;
    FILE_ATTRIBUTE_TAG_INFO kind{};
    if (!GetFileInformationByHandleEx(windows::as_handle(file), FileAttributeTagInfo, &kind, sizeof kind)) return;
    if (kind.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return;
    if (GetFileType(windows::as_handle(file)) != FILE_TYPE_DISK) return;
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(windows::as_handle(file), FileDispositionInfo, &disposition, sizeof disposition);
}

void remove_files_in(const std::string& folder, int depth, const std::function<bool(std::string_view)>& chosen) {
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileExW(windows::wide(join_path(folder, "*")).c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> folders;
    do {
        if (is_dot_entry(found.cFileName)) continue;
        // A link or junction, to a file or a folder, is neither entered nor removed.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        const std::string name = windows::narrow(found.cFileName);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) folders.push_back(name);
        else if (chosen(name)) remove_plain_file(join_path(folder, name));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    if (depth >= removal_depth) return;
    for (const std::string& name : folders) remove_files_in(join_path(folder, name), depth + 1, chosen);
}

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::string& path) {
    // No backup semantics: a folder does not open. Only files on a disk count, not devices.
    FileHandle file = windows::owned(CreateFileW(windows::wide(path).c_str(), GENERIC_READ, share_all, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                                 nullptr));
    if (!file) return std::nullopt;
    if (GetFileType(windows::as_handle(file)) != FILE_TYPE_DISK) return std::nullopt;
    return ReadOnlyFile(std::move(file));
}

std::optional<std::size_t> ReadOnlyFile::read_some(std::span<std::byte> buffer) {
    DWORD read = 0;
    if (!ReadFile(windows::as_handle(handle_), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
        return std::nullopt;
    }
    return read;
}

std::expected<void, AppendFailure> append_to_file(const std::string& path, std::string_view data) {
    const FileHandle file = windows::owned(CreateFileW(windows::wide(path).c_str(), FILE_APPEND_DATA, share_all,
                                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return std::unexpected(AppendFailure{AppendFailure::Stage::open, last_error_description()});
    }
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD written = 0;
        if (!WriteFile(windows::as_handle(file), data.data() + done, static_cast<DWORD>(data.size() - done),
                       &written, nullptr)) {
            return std::unexpected(AppendFailure{AppendFailure::Stage::write, last_error_description()});
        }
        done += written;
    }
    return {};
}

namespace {

// Only files on a disk count, not devices or pipes.
std::expected<void, WholeFileFailure> disk_file(const FileHandle& file) {
    if (GetFileType(windows::as_handle(file)) == FILE_TYPE_DISK) return {};
    return std::unexpected(WholeFileFailure{WholeFileFailure::Kind::not_regular_file, {}});
}

WholeFileFailure last_failure() { return {WholeFileFailure::Kind::system, last_error_description()}; }

}  // namespace

std::expected<std::string, WholeFileFailure> read_whole_file(const std::string& path) {
    // No backup semantics: a folder does not open, and says so in the system's words.
    const FileHandle file = windows::owned(CreateFileW(windows::wide(path).c_str(), GENERIC_READ, share_all, nullptr,
                                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(last_failure());
    if (auto disk = disk_file(file); !disk) return std::unexpected(disk.error());
    std::string content;
    char buffer[65536];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(windows::as_handle(file), buffer, sizeof buffer, &read, nullptr)) {
            return std::unexpected(last_failure());
        }
        if (read == 0) break;
        content.append(buffer, read);
    }
    return content;
}

std::expected<void, WholeFileFailure> write_whole_file(const std::string& path, std::string_view content) {
    // Opened as it is and emptied only once it is known to be a file on a disk.
    const FileHandle file = windows::owned(CreateFileW(windows::wide(path).c_str(), GENERIC_WRITE, share_all, nullptr,
                                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(last_failure());
    if (auto disk = disk_file(file); !disk) return std::unexpected(disk.error());
    if (!SetEndOfFile(windows::as_handle(file))) return std::unexpected(last_failure());
    while (!content.empty()) {
        DWORD written = 0;
        if (!WriteFile(windows::as_handle(file), content.data(), static_cast<DWORD>(content.size()), &written,
                       nullptr)) {
            return std::unexpected(last_failure());
        }
        content.remove_prefix(written);
    }
    return {};
}

std::expected<void, std::string> replace_file(const std::string& path, std::string_view content) {
    for (int attempt = 0; attempt < temporary_name_tries; ++attempt) {
        const std::wstring temporary = windows::wide(path + "." + std::to_string(GetCurrentProcessId()) + "-" +
                                                     std::to_string(temporary_count++) + ".new");
        // Only a file made here and now; not inherited by a client started later.
        FileHandle file = windows::owned(CreateFileW(temporary.c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_NEW,
                                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return std::unexpected(last_error_text());
        }
        DWORD error = ERROR_SUCCESS;
        for (std::string_view rest = content; !rest.empty() && error == ERROR_SUCCESS;) {
            DWORD written = 0;
            if (WriteFile(windows::as_handle(file), rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr)) {
                rest.remove_prefix(written);
            } else {
                error = GetLastError();
            }
        }
        // Closed before the rename: a file still open cannot be moved over everywhere.
        if (error == ERROR_SUCCESS && !file.close()) error = GetLastError();
        if (error == ERROR_SUCCESS &&
            MoveFileExW(temporary.c_str(), windows::wide(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
            return {};
        }
        if (error == ERROR_SUCCESS) error = GetLastError();
        file.close();
        DeleteFileW(temporary.c_str());
        return std::unexpected(system_error_text(static_cast<int>(error)));
    }
    return std::unexpected(system_error_text(static_cast<int>(ERROR_FILE_EXISTS)));
}

std::expected<void, std::error_code> create_folders(const std::string& path) {
    // The system's call splits the path at "\" alone; "/" separates folders just as well here.
    std::wstring wide_path = windows::wide(path);
    std::ranges::replace(wide_path, L'/', L'\\');
    if (GetFileAttributesW(wide_path.c_str()) != INVALID_FILE_ATTRIBUTES) return {};
    const int result = SHCreateDirectoryExW(nullptr, wide_path.c_str(), nullptr);
    // Made meanwhile by someone else is made all the same.
    if (result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS || result == ERROR_FILE_EXISTS) return {};
    return std::unexpected(std::error_code(result, std::system_category()));
}

std::expected<void, std::string> create_single_folder(const std::string& path) {
    if (!CreateDirectoryW(windows::wide(path).c_str(), nullptr)) return std::unexpected(last_error_description());
    return {};
}

void remove_files_below(const std::string& folder, const std::function<bool(std::string_view name)>& chosen) {
    remove_files_in(folder, 1, chosen);
}

// Process ids repeat here too, but no two running processes share one: the part file of a writer
// at work is never taken for a leftover.
void remove_left_part_files(const std::string& folder) {
    remove_files_below(folder, [](std::string_view name) {
        const auto writer = part_file_process(name);
        return writer && !process_is_running(*writer);
    });
}

}  // namespace morvane::platform
