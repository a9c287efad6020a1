#include "platform/files.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/part_file_name.hpp"
#include "platform/posix/file_descriptor.hpp"
#include "platform/process.hpp"
#include "platform/system_error.hpp"

namespace morvane::platform {

namespace {

// Whether `name` in `folder` is a regular file of this user's own, looked at as it stands (a link
// is not followed); its status goes to `status`.
bool own_regular_file(int folder, const char* name, struct stat& status) {
    return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
           status.st_uid == ::geteuid();
}

// What becomes of one entry that may be a regular file; true when it was a file of this user's own
// and has been dealt with (removed or kept), false when it may be a folder to look into.
using FileOffer = std::function<bool(int folder, const char* name)>;

// Works through descriptors only: every folder is opened from its parent's descriptor without
// following a link, and each file is looked at and removed by its name in that folder, so no
// path is ever resolved through a link, whatever is swapped in meanwhile.
void offer_files_in(int folder, int depth, const FileOffer& offer) {
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        const bool maybe_folder = entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
        const bool maybe_file = entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN;
        if (maybe_file && offer(folder, name)) continue;
        if (maybe_folder) folders.emplace_back(name);
    }
    ::closedir(dir);
    if (depth >= removal_depth) return;
    for (const std::string& name : folders) {
        const FileHandle below{::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (below) offer_files_in(as_fd(below), depth + 1, offer);
    }
}

void offer_files_below(const std::string& folder, const FileOffer& offer) {
    const FileHandle top{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (top) offer_files_in(as_fd(top), 1, offer);
}

// Removes the part file `name` in `folder` when its writer has ended. A writer holds a lock on its
// part file from its creation until the file has taken its target's place (output_file.cpp), so
// one that nobody holds was left by a writer that ended, whatever process has the id in its name
// now: ids are given out again, and in a PID namespace every launcher may have the same one (a
// killed launcher's part file would look like the next one's). Only where the file system keeps
// no locks is that id all there is to go by.
bool remove_if_left(int folder, const char* name, std::uint32_t writer) {
    struct stat seen{};
    if (!own_regular_file(folder, name, seen)) return false;
    const FileHandle file{::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat opened{};
    if (file && (::fstat(as_fd(file), &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino))
        return true;  // another file came in its place meanwhile: it stays
    bool left = false;
    if (file && ::flock(as_fd(file), LOCK_EX | LOCK_NB) == 0) left = true;
    else if (file && errno == EWOULDBLOCK) left = false;  // its writer is at work
    else left = !process_is_running(writer);
    // Removed while it is held here, so a writer that locks it only now finds it gone. Never a
    // folder; a link put here meanwhile goes itself, its target stays.
    if (left) ::unlinkat(folder, name, 0);
    return true;
}

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::string& path) {
    // Non-blocking, so that a pipe without a writer cannot hold the caller in the open. Only
    // regular files are kept, and their reads ignore the flag, so it stays set.
    FileHandle file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (!file) return std::nullopt;
    struct stat status{};
    if (::fstat(as_fd(file), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    ::posix_fadvise(as_fd(file), 0, 0, POSIX_FADV_SEQUENTIAL);
    return ReadOnlyFile(std::move(file));
}

std::optional<std::size_t> ReadOnlyFile::read_some(std::span<std::byte> buffer) {
    for (;;) {
        const ssize_t n = ::read(as_fd(handle_), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        // A signal that arrives during the read is no failure of the file.
        if (errno != EINTR) return std::nullopt;
    }
}

std::expected<void, AppendFailure> append_to_file(const std::string& path, std::string_view data) {
    const FileHandle file{
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666)};
    if (!file) return std::unexpected(AppendFailure{AppendFailure::Stage::open, system_error_description(errno)});
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(as_fd(file), data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(AppendFailure{AppendFailure::Stage::write, system_error_description(errno)});
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

namespace {

WholeFileFailure failure_of(int error_number) {
    return {WholeFileFailure::Kind::system, system_error_description(error_number)};
}

// A folder gives the system's own answer; anything else that is no regular file is refused.
std::expected<void, WholeFileFailure> regular_file(const FileHandle& file) {
    struct stat info {};
    if (::fstat(as_fd(file), &info) != 0) return std::unexpected(failure_of(errno));
    if (S_ISDIR(info.st_mode)) return std::unexpected(failure_of(EISDIR));
    if (!S_ISREG(info.st_mode)) return std::unexpected(WholeFileFailure{WholeFileFailure::Kind::not_regular_file, {}});
    return {};
}

}  // namespace

std::expected<std::string, WholeFileFailure> read_whole_file(const std::string& path) {
    // Opened without waiting, and read waiting as usual once it is known to be a regular file.
    const FileHandle file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (!file) return std::unexpected(failure_of(errno));
    if (auto regular = regular_file(file); !regular) return std::unexpected(regular.error());
    const int flags = ::fcntl(as_fd(file), F_GETFL);
    if (flags >= 0) ::fcntl(as_fd(file), F_SETFL, flags & ~O_NONBLOCK);
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(as_fd(file), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(failure_of(errno));
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

std::expected<void, WholeFileFailure> write_whole_file(const std::string& path, std::string_view content) {
    const FileHandle file{::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666)};
    if (!file) return std::unexpected(failure_of(errno));
    if (auto regular = regular_file(file); !regular) return std::unexpected(regular.error());
    const int flags = ::fcntl(as_fd(file), F_GETFL);
    if (::ftruncate(as_fd(file), 0) != 0 || flags < 0 || ::fcntl(as_fd(file), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::unexpected(failure_of(errno));
    while (!content.empty()) {
        const ssize_t n = ::write(as_fd(file), content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(failure_of(errno));
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

namespace {

// Temporary names are tried until one is free; a launcher killed in between leaves one behind.
constexpr int temporary_name_tries = 100;
std::atomic<std::uint64_t> temporary_count{0};

}  // namespace

std::expected<void, std::string> replace_file(const std::string& path, std::string_view content) {
    for (int attempt = 0; attempt < temporary_name_tries; ++attempt) {
        const std::string temporary =
            path + "." + std::to_string(::getpid()) + "-" + std::to_string(temporary_count++) + ".new";
        // Only a file made here and now: never an existing one, never the target of a link.
        FileHandle file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644)};
        if (!file) {
            if (errno == EEXIST) continue;
            return std::unexpected(system_error_text(errno));
        }
        int error = 0;
        for (std::string_view rest = content; !rest.empty() && error == 0;) {
            const ssize_t n = ::write(as_fd(file), rest.data(), rest.size());
            if (n >= 0) {
                rest.remove_prefix(static_cast<std::size_t>(n));
            } else if (errno != EINTR) {
                error = errno;
            }
        }
        // A write the system could only refuse at the close is a failure too.
        if (error == 0 && !file.close()) error = errno;
        if (error == 0 && ::rename(temporary.c_str(), path.c_str()) == 0) return {};
        if (error == 0) error = errno;
        file.close();
        ::unlink(temporary.c_str());
        return std::unexpected(system_error_text(error));
    }
    return std::unexpected(system_error_text(EEXIST));
}

std::expected<void, std::error_code> create_folders(const std::string& path) {
    std::error_code error;
    const auto found = std::filesystem::status(path, error);
    if (!error && found.type() != std::filesystem::file_type::not_found) return {};
    if (!std::filesystem::create_directories(path, error) && error) return std::unexpected(error);
    return {};
}

std::expected<void, std::string> create_single_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0) return std::unexpected(system_error_description(errno));
    return {};
}

void remove_files_below(const std::string& folder, const std::function<bool(std::string_view name)>& chosen) {
    offer_files_below(folder, [&](int in, const char* name) {
        if (!chosen(name)) return false;
        struct stat status{};
        if (!own_regular_file(in, name, status)) return false;
        // Never a folder; a link put here meanwhile goes itself, its target stays.
        ::unlinkat(in, name, 0);
        return true;
    });
}

void remove_left_part_files(const std::string& folder) {
    offer_files_below(folder, [](int in, const char* name) {
        const auto writer = part_file_process(name);
        return writer && remove_if_left(in, name, *writer);
    });
}

}  // namespace morvane::platform
