/*
 * Gives POSIX access to folders through one static access object. It opens listings over opendir
 * and reports an entry's kind and device/inode identity through stat. Each listing owns its DIR
 * handle, closes it when destroyed and cannot be copied. It yields names one at a time, without
 * "." and "..", until the end or a failure.
 */
#include "platform/folder_listing.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace morvane::platform {

namespace {

class PosixFolderListing final : public FolderListing {
public:
    explicit PosixFolderListing(DIR* dir) : dir_(dir) {}
    ~PosixFolderListing() override { ::closedir(dir_); }
    PosixFolderListing(const PosixFolderListing&) = delete;
    PosixFolderListing& operator=(const PosixFolderListing&) = delete;

    Next next() override {
        for (;;) {
            // readdir returns null both at the end and on an error, so clearing errno first is the
            // only way to tell the two apart.
            errno = 0;
            const dirent* entry = ::readdir(dir_);
            if (!entry) return {errno == 0 ? Step::end : Step::failed, {}};
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            return {Step::entry, entry->d_name};
        }
    }

private:
    DIR* dir_;
};

class PosixFolderAccess final : public FolderAccess {
public:
    std::unique_ptr<FolderListing> open_listing(const std::string& path) override {
        DIR* dir = ::opendir(path.c_str());
        if (!dir) return nullptr;
        return std::make_unique<PosixFolderListing>(dir);
    }

    std::optional<EntryInfo> info(const std::string& path) override {
        struct stat status{};
        // stat follows links, so a link reports its target's kind; a missing or unreachable path
        // gives nullopt.
        if (::stat(path.c_str(), &status) != 0) return std::nullopt;
        EntryKind kind = EntryKind::other;
        if (S_ISREG(status.st_mode)) kind = EntryKind::file;
        if (S_ISDIR(status.st_mode)) kind = EntryKind::folder;
        if (S_ISSOCK(status.st_mode)) kind = EntryKind::local_socket;
        return EntryInfo{kind, {static_cast<std::uint64_t>(status.st_dev),
                                static_cast<std::uint64_t>(status.st_ino)}};
    }
};

}  // namespace

FolderAccess& system_folders() {
    // A function-local static is built once, on the first call, and every caller shares it.
    static PosixFolderAccess access;
    return access;
}

}  // namespace morvane::platform
