#include "shell/page/app_data_files.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>

#include "platform/posix/file_descriptor.hpp"
#include "platform/system_error.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace morvane::shell {

using platform::as_fd;
using platform::FileHandle;

namespace {

std::string forbidden(std::string_view page_path) {
    return fmt::format(forbidden_path_text, to_valid_utf8(page_path));
}

std::string failed(std::string_view action, std::string_view page_path, std::string_view reason) {
    return fmt::format(file_operation_failed_text, action, to_valid_utf8(page_path),
                       reason);
}

// Resolves an absolute path that holds no "..": every existing component that is a link is
// replaced by its real target; from the first component that does not exist on, the rest is new
// and taken as written. A link whose target cannot be resolved (dangling, a loop) gives nothing:
// writing through it would create its target wherever it points.
std::optional<fs::path> resolve_links(const fs::path& path) {
    fs::path resolved = "/";
    auto it = path.begin();
    if (it != path.end() && *it == "/") ++it;
    for (; it != path.end(); ++it) {
        if (it->empty() || *it == ".") continue;
        fs::path candidate = resolved / *it;
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) != 0) {
            // Not there (or not reachable): nothing further down can be a link of its own.
            for (; it != path.end(); ++it) {
                if (!it->empty() && *it != ".") resolved /= *it;
            }
            return resolved;
        }
        if (S_ISLNK(info.st_mode)) {
            char real[PATH_MAX];
            if (!::realpath(candidate.c_str(), real)) return std::nullopt;
            resolved = real;
        } else {
            resolved = std::move(candidate);
        }
    }
    return resolved;
}

// A folder gives the system's own answer; anything else that is no regular file is refused.
std::expected<void, std::string> regular_file(const FileHandle& file, std::string_view page_path,
                                              std::string_view action) {
    struct stat info {};
    if (::fstat(as_fd(file), &info) != 0)
        return std::unexpected(failed(action, page_path, platform::system_error_description(errno)));
    if (S_ISDIR(info.st_mode))
        return std::unexpected(failed(action, page_path, platform::system_error_description(EISDIR)));
    if (!S_ISREG(info.st_mode)) return std::unexpected(failed(action, page_path, not_regular_file_text));
    return {};
}

bool lies_within(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator of the folder
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

AppDataFiles::AppDataFiles(fs::path base) {
    std::error_code ignored;
    fs::path canonical = fs::weakly_canonical(base, ignored);
    if (canonical.empty()) canonical = base.lexically_normal();
    base_ = resolve_links(canonical).value_or(canonical);
}

std::expected<fs::path, std::string> AppDataFiles::confine(std::string_view page_path) const {
    if (page_path.find('\0') != std::string_view::npos) return std::unexpected(forbidden(page_path));
    const fs::path given{std::string(page_path)};
    for (const auto& part : given) {
        if (part == "..") return std::unexpected(forbidden(page_path));
    }
    const fs::path joined = given.is_absolute() ? given : base_ / given;
    auto resolved = resolve_links(joined);
    if (!resolved || !lies_within(*resolved, base_)) return std::unexpected(forbidden(page_path));
    return *resolved;
}

std::expected<bool, std::string> AppDataFiles::exists(std::string_view page_path) const {
    auto path = confine(page_path);
    if (!path) return std::unexpected(path.error());
    std::error_code error;
    const bool found = fs::exists(*path, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return std::unexpected(failed("check", page_path, error.message()));
    }
    return found;
}

std::expected<std::vector<DirEntry>, std::string> AppDataFiles::read_dir(
    std::string_view page_path) const {
    auto path = confine(page_path);
    if (!path) return std::unexpected(path.error());
    std::error_code error;
    fs::directory_iterator it(*path, error);
    if (error) return std::unexpected(failed("read folder", page_path, error.message()));
    std::vector<DirEntry> entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        std::error_code kind_error;
        const auto kind = it->symlink_status(kind_error).type();
        entries.push_back({to_valid_utf8(it->path().filename().string()),
                           kind == fs::file_type::directory, kind == fs::file_type::regular});
    }
    if (error) return std::unexpected(failed("read folder", page_path, error.message()));
    return entries;
}

std::expected<void, std::string> AppDataFiles::mkdir(std::string_view page_path, bool recursive) const {
    auto path = confine(page_path);
    if (!path) return std::unexpected(path.error());
    if (recursive) {
        std::error_code error;
        fs::create_directories(*path, error);
        if (error) return std::unexpected(failed("create folder", page_path, error.message()));
        return {};
    }
    if (::mkdir(path->c_str(), 0777) != 0) {
        return std::unexpected(failed("create folder", page_path, platform::system_error_description(errno)));
    }
    return {};
}

std::expected<std::string, std::string> AppDataFiles::read_text_file(std::string_view page_path) const {
    auto path = confine(page_path);
    if (!path) return std::unexpected(path.error());
    // Only a regular file is read, and the open itself never waits: a pipe without a writer, or a
    // device, must not hold the worker that reads.
    const FileHandle file{::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (!file) return std::unexpected(failed("read", page_path, platform::system_error_description(errno)));
    if (auto regular = regular_file(file, page_path, "read"); !regular) return std::unexpected(regular.error());
    const int flags = ::fcntl(as_fd(file), F_GETFL);
    if (flags >= 0) ::fcntl(as_fd(file), F_SETFL, flags & ~O_NONBLOCK);
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(as_fd(file), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(failed("read", page_path, platform::system_error_description(errno)));
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return to_valid_utf8(content);
}

std::expected<void, std::string> AppDataFiles::write_text_file(std::string_view page_path,
                                                               std::string_view contents) const {
    auto path = confine(page_path);
    if (!path) return std::unexpected(path.error());
    // As for reading: a pipe without a reader must not hold the worker.
    const FileHandle file{::open(path->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666)};
    if (!file) return std::unexpected(failed("write", page_path, platform::system_error_description(errno)));
    if (auto regular = regular_file(file, page_path, "write"); !regular) return std::unexpected(regular.error());
    const int flags = ::fcntl(as_fd(file), F_GETFL);
    if (::ftruncate(as_fd(file), 0) != 0 || flags < 0 || ::fcntl(as_fd(file), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::unexpected(failed("write", page_path, platform::system_error_description(errno)));
    while (!contents.empty()) {
        const ssize_t n = ::write(as_fd(file), contents.data(), contents.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(failed("write", page_path, platform::system_error_description(errno)));
        }
        contents.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace morvane::shell
