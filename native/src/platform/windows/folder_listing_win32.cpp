/*
 * Gives the Windows folder access behind system_folders. open_listing starts a FindFirstFileExW
 * search for every name in a folder, and the listing it returns hands the names out one by one,
 * skipping "." and "..". info opens a path to tell a folder from a file and to give an identity
 * made of the volume serial number and the 64-bit file index.
 */
#include "platform/folder_listing.hpp"

#include <windows.h>

#include "platform/paths.hpp"
#include "platform/windows/file_handle_win32.hpp"
#include "platform/windows/text_win32.hpp"

namespace morvane::platform {

namespace {

bool is_dot_entry(const wchar_t* name) {
    return (name[0] == L'.' && name[1] == L'\0') || (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

class Win32FolderListing final : public FolderListing {
public:
    Win32FolderListing(HANDLE find, const WIN32_FIND_DATAW& first) : find_(find), data_(first) {}
    // The listing owns the search handle and closes it when it goes; copying is deleted so that
    // the handle is closed only once.
    ~Win32FolderListing() override { FindClose(find_); }
    Win32FolderListing(const Win32FolderListing&) = delete;
    Win32FolderListing& operator=(const Win32FolderListing&) = delete;

    Next next() override {
        // Loops past "." and ".."; the first entry, found by the opening, is given out before
        // FindNextFileW is ever called.
        for (;;) {
            if (has_pending_) {
                has_pending_ = false;
            } else if (!FindNextFileW(find_, &data_)) {
                // Running out of names ends the listing; any other failure of FindNextFileW is
                // reported as failed, with no name.
                return {GetLastError() == ERROR_NO_MORE_FILES ? Step::end : Step::failed, {}};
            }
            if (!is_dot_entry(data_.cFileName)) return {Step::entry, windows::narrow(data_.cFileName)};
        }
    }

private:
    HANDLE find_;
    WIN32_FIND_DATAW data_;
    bool has_pending_ = true;  // the first entry comes with the opening
};

class Win32FolderAccess final : public FolderAccess {
public:
    std::unique_ptr<FolderListing> open_listing(const std::string& path) override {
        WIN32_FIND_DATAW first{};
        const HANDLE find = FindFirstFileExW(windows::wide(join_path(path, "*")).c_str(), FindExInfoBasic,
                                             &first, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        // A folder that cannot be searched gives no listing, and the reason is not kept.
        if (find == INVALID_HANDLE_VALUE) return nullptr;
        return std::make_unique<Win32FolderListing>(find, first);
    }

    std::optional<EntryInfo> info(const std::string& path) override {
        // Opening the path follows links and junctions; backup semantics let folders open too.
        const FileHandle handle = windows::owned(
            CreateFileW(windows::wide(path).c_str(), FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!handle) return std::nullopt;
        BY_HANDLE_FILE_INFORMATION information{};
        if (!GetFileInformationByHandle(windows::as_handle(handle), &information)) return std::nullopt;
        const EntryKind kind =
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::folder : EntryKind::file;
        // Two paths reaching the same file share this pair; a high index of 1 and a low index of 5
        // give 0x100000005.
        return EntryInfo{kind,
                         {information.dwVolumeSerialNumber,
                          (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow}};
    }
};

}  // namespace

// One access object serves the whole run, made on first use.
FolderAccess& system_folders() {
    static Win32FolderAccess access;
    return access;
}

}  // namespace morvane::platform
