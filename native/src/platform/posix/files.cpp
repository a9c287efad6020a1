#include "platform/files.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::platform {

namespace {

constexpr std::intptr_t no_handle = -1;

int as_fd(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::string& path) {
    // Non-blocking, so that a pipe without a writer cannot hold the caller in the open. Only
    // regular files are kept, and their reads ignore the flag, so it stays set.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat status{};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return ReadOnlyFile(fd);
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
    if (handle_ != no_handle) ::close(as_fd(handle_));
    handle_ = no_handle;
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
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return std::unexpected(AppendFailure{AppendFailure::Stage::open, std::strerror(errno)});
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return std::unexpected(AppendFailure{AppendFailure::Stage::write, std::strerror(error)});
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return {};
}

}  // namespace morvane::platform
