#include "platform/output_file.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/part_file_name.hpp"
#include "platform/part_files_in_progress.hpp"
#include "platform/paths.hpp"
#include "platform/posix/file_descriptor.hpp"
#include "platform/system_error.hpp"

namespace morvane::platform {

namespace {

// Temporary names are tried until one is free; another process's leftover may hold a few.
constexpr int temporary_name_tries = 100;
std::atomic<std::uint64_t> temporary_count{0};

std::string temporary_name() { return part_file_name(static_cast<std::uint32_t>(::getpid()), temporary_count++); }

// The part file's data on the disk before it takes the target's place, so that a power cut after
// the rename cannot leave an empty or torn target. An empty file has no data to lose (and an
// archive of thousands of empty entries would wait on the disk for each). A file system that has
// no such flush (it refuses the call as invalid) keeps nothing back to flush.
bool flush_data(int fd) {
    struct stat status{};
    if (::fstat(fd, &status) == 0 && status.st_size == 0) return true;
    while (::fdatasync(fd) != 0) {
        if (errno == EINTR) continue;
        return errno == EINVAL;
    }
    return true;
}

// Takes the lock that shows a sweep (platform::remove_left_part_files) that the part file's writer
// is at work; the lock lasts while a descriptor of this open file does. False when a sweep got to
// the new file first: it removes the file (or has), and the writer takes the next name. A file
// system that keeps no locks leaves the sweep the id in the name.
bool hold_part_file(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
    struct stat status{};
    return ::fstat(fd, &status) != 0 || status.st_nlink > 0;
}

// The folder part of a path with its separator; empty for a bare name.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string entry_output_path(std::string_view folder, std::string_view entry_name) {
    std::string name(entry_name);
    for (char& c : name)
        if (c == '\\') c = '/';
    return join_path(folder, name);
}

std::expected<OutputFile, std::string> OutputFile::create_for(const std::string& target) {
    // A name that ends with a separator names a folder: the system answers an attempt to create
    // it, which never makes or empties a file.
    if (!target.empty() && target.back() == '/') {
        const FileHandle file{
            ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666)};
        if (!file) return std::unexpected(system_error_description(errno));
        return std::unexpected(system_error_description(EISDIR));
    }
    const std::string folder = folder_of(target);
    for (int attempt = 0; attempt < temporary_name_tries; ++attempt) {
        std::string temporary = folder + temporary_name();
        FileHandle file;
        int error = 0;
        const auto started = PartFilesInProgress::start(temporary, [&] {
            file = FileHandle{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666)};
            if (!file) {
                error = errno;
            } else if (!hold_part_file(as_fd(file))) {
                file = FileHandle{};
                error = EEXIST;
            }
            return static_cast<bool>(file);
        });
        if (started == PartFilesInProgress::Start::writing_ended) return std::unexpected(std::string(writing_ended_text));
        if (started == PartFilesInProgress::Start::made) {
            // A replaced file keeps its rights unless the archive gives its own.
            struct stat old{};
            if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(as_fd(file), old.st_mode & 07777);
            return OutputFile(std::move(file), std::move(temporary), target);
        }
        if (error != EEXIST) return std::unexpected(system_error_description(error));
    }
    return std::unexpected(system_error_description(EEXIST));
}

void OutputFile::discard() {
    handle_.close();
    if (!temporary_.empty()) PartFilesInProgress::settle(temporary_, [&] { ::unlink(temporary_.c_str()); });
    temporary_.clear();
}

std::expected<void, std::string> OutputFile::commit() {
    // A write the system could only refuse at the flush or the close (a full disk on some file
    // systems) is still a failed entry.
    int error = 0;
    if (!flush_data(as_fd(handle_))) error = errno;
    // The part file's lock lasts until it has taken the target's place: a sweep that came between
    // the close and the rename would otherwise take it for a leftover.
    const FileHandle held{::fcntl(as_fd(handle_), F_DUPFD_CLOEXEC, 0)};
    if (!handle_.close() && error == 0) error = errno;
    const bool settled = PartFilesInProgress::settle(temporary_, [&] {
        if (error == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
        if (error != 0) ::unlink(temporary_.c_str());
    });
    temporary_.clear();
    if (!settled) return std::unexpected(std::string(writing_ended_text));
    if (error != 0) return std::unexpected(system_error_description(error));
    return {};
}

void end_output_files() {
    PartFilesInProgress::end([](const std::string& path) { ::unlink(path.c_str()); });
}

std::expected<void, std::string> OutputFile::write_all(std::span<const std::byte> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(as_fd(handle_), data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error_description(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

void OutputFile::clear_read_only(std::optional<std::uint32_t> unix_mode) {
    struct stat status{};
    if (::fstat(as_fd(handle_), &status) != 0) return;
    mode_t mode = status.st_mode & 07777;
    if (unix_mode) {
        const mode_t kind = *unix_mode & S_IFMT;
        const mode_t recorded = *unix_mode & 0777;
        // Only a plain file's own bits; a link or folder recorded for a file entry says nothing.
        if ((kind == S_IFREG || kind == 0) && recorded != 0) mode = recorded & 0755;
    }
    // Never set-user-ID, set-group-ID or sticky, whatever the file had before.
    ::fchmod(as_fd(handle_), (mode & 0777) | S_IRUSR | S_IWUSR);
}

}  // namespace morvane::platform
