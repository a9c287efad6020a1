#pragma once
// Reading folder listings and what a path names, links followed. An interface so that the walk
// over the game folder can be shown against listings that fail in ways a test cannot provoke.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace morvane::platform {

// `local_socket`: a Unix-domain socket, which only POSIX systems tell apart here.
enum class EntryKind { file, folder, local_socket, other };

// Tells two paths to one folder apart from two folders, so a link back up is not walked forever.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t node = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct EntryInfo {
    EntryKind kind;
    FileIdentity identity;
};

// One folder's entries in the order the system delivers them, "." and ".." left out.
class FolderListing {
public:
    enum class Step { entry, failed, end };
    struct Next {
        Step step;
        std::string name;  // the entry's name as the system gives it, for Step::entry
    };

    virtual ~FolderListing() = default;
    virtual Next next() = 0;
};

class FolderAccess {
public:
    virtual ~FolderAccess() = default;
    // Nothing when the folder is missing, is no folder, or may not be read.
    virtual std::unique_ptr<FolderListing> open_listing(const std::string& path) = 0;
    // What the path names, links followed; nothing when that cannot be told (a broken link).
    virtual std::optional<EntryInfo> info(const std::string& path) = 0;
};

// The real file system.
FolderAccess& system_folders();

}  // namespace morvane::platform
