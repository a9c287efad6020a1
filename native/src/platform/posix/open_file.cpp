/*
 * Writes bytes to an open file, and creates or empties a file for writing.
 */
#include "platform/open_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/file_descriptor.hpp"
#include "platform/system_error.hpp"

namespace morvane::platform {

std::expected<void, std::string> OpenFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than asked, so the written prefix is dropped and the rest
        // retried; EINTR retries, and any other error ends it.
        const ssize_t n = ::write(as_fd(handle_), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The file is created with mode 0644 less the umask, or an existing one is cut to zero length.
std::expected<OpenFile, std::string> create_or_truncate(const std::string& path) {
    // Close-on-exec: a client started later must not hold this file.
    FileHandle file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (!file) return std::unexpected(system_error_text(errno));
    return OpenFile(std::move(file));
}

}  // namespace morvane::platform
