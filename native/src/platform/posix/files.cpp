#include "platform/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/file_descriptor.hpp"
#include "platform/system_error.hpp"

namespace morvane::platform {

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

std::expected<void, std::error_code> create_folders(const std::string& path) {
    std::error_code error;
    const auto found = std::filesystem::status(path, error);
    if (!error && found.type() != std::filesystem::file_type::not_found) return {};
    if (!std::filesystem::create_directories(path, error) && error) return std::unexpected(error);
    return {};
}

}  // namespace morvane::platform
