#include "platform/output_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.hpp"

namespace morvane::platform {

namespace {

constexpr std::intptr_t no_handle = -1;

int as_fd(std::intptr_t handle) { return static_cast<int>(handle); }

std::string system_error_text(int error) { return std::strerror(error); }

}  // namespace

std::string entry_output_path(std::string_view folder, std::string_view entry_name) {
    std::string name(entry_name);
    for (char& c : name)
        if (c == '\\') c = '/';
    return join_path(folder, name);
}

std::expected<OutputFile, std::string> OutputFile::create_truncated(const std::string& path) {
    // Non-blocking only for the open itself, so a pipe in the file's place cannot hold the unpacking.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return std::unexpected(system_error_text(errno));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return OutputFile(fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = no_handle; }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = no_handle;
    }
    return *this;
}

OutputFile::~OutputFile() { close(); }

void OutputFile::close() {
    if (handle_ != no_handle) ::close(as_fd(handle_));
    handle_ = no_handle;
}

std::expected<void, std::string> OutputFile::write_all(std::span<const std::byte> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(as_fd(handle_), data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error_text(errno));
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
