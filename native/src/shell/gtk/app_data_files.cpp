/*
 * Confines paths that the page gives to one base folder and does file work there. `AppDataFiles`
 * fixes `base_` once, resolved through links at construction. Each operation first calls
 * `confine`, which refuses a NUL byte, any ".." and any path whose link-resolved form falls
 * outside `base_`, and then works on the resolved path. Failures come back as message text holding
 * the page's path made valid UTF-8.
 */
#include "shell/gtk/app_data_files.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <system_error>

#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace morvane::shell {

namespace {

std::string forbidden(std::string_view page_path) {
    return fmt::format(fmt::runtime(forbidden_path_text), to_valid_utf8(page_path));
}

std::string failed(std::string_view action, std::string_view page_path, const std::string& reason) {
    return fmt::format(fmt::runtime(file_operation_failed_text), action, to_valid_utf8(page_path),
                       reason);
}

// Turns an errno number into the system's message for it.
std::string system_reason(int error) { return std::generic_category().message(error); }

// Resolves an absolute path that holds no "..": every existing component that is a link is
// replaced by its real target; from the first component that does not exist on, the rest is new
// and taken as written. A link whose target cannot be resolved (dangling, a loop) gives nothing:
// writing through it would create its target wherever it points.
std::optional<fs::path> resolve_links(const fs::path& path) {
    // The walk starts at the root, so `resolved` is always absolute.
    fs::path resolved = "/";
    auto it = path.begin();
    // The root is skipped here so it is not joined a second time.
    if (it != path.end() && *it == "/") ++it;
    for (; it != path.end(); ++it) {
        // An empty component comes from a trailing separator: "/a/b/" yields "a", "b", "".
        if (it->empty() || *it == ".") continue;
        fs::path candidate = resolved / *it;
        struct stat info {};
        // `lstat` reports a link itself rather than its target, so links are noticed here.
        if (::lstat(candidate.c_str(), &info) != 0) {
            // Not there (or not reachable): nothing further down can be a link of its own.
            for (; it != path.end(); ++it) {
                if (!it->empty() && *it != ".") resolved /= *it;
            }
            return resolved;
        }
        if (S_ISLNK(info.st_mode)) {
            char real[PATH_MAX];
            // `realpath` follows the whole chain at once and replaces everything resolved so far.
            // With a base of /data and /data/x linking to /etc, `resolved` becomes /etc.
            if (!::realpath(candidate.c_str(), real)) return std::nullopt;
            resolved = real;
        } else {
            resolved = std::move(candidate);
        }
    }
    return resolved;
}

// Components are compared one by one rather than as strings. For a folder /data, the path /data2/f
// fails on "data2" ≠ "data", while /data itself passes.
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
    // The error is ignored; an empty result falls back to the lexical form.
    fs::path canonical = fs::weakly_canonical(base, ignored);
    if (canonical.empty()) canonical = base.lexically_normal();
    // If resolving fails, the canonical path is kept as the base.
    base_ = resolve_links(canonical).value_or(canonical);
}

std::expected<fs::path, std::string> AppDataFiles::confine(std::string_view page_path) const {
    // A NUL byte would cut the path short at the system calls.
    if (page_path.find('\0') != std::string_view::npos) return std::unexpected(forbidden(page_path));
    const fs::path given{std::string(page_path)};
    // ".." is refused before resolving, because `resolve_links` takes it as an ordinary name.
    for (const auto& part : given) {
        if (part == "..") return std::unexpected(forbidden(page_path));
    }
    // An absolute path is allowed only when it resolves inside the base.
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
    // A missing entry gives false rather than an error.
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
    // `increment` with an error code ends the loop on failure; the check after the loop reports
    // it.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        std::error_code kind_error;
        // A link is reported as neither folder nor file. A failed status gives a type that also
        // sets both flags false.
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
    // Without `recursive`, creation fails if the parent is missing or the entry exists. The mode
    // is reduced by the umask.
    if (::mkdir(path->c_str(), 0777) != 0) {
        return std::unexpected(failed("create folder", page_path, system_reason(errno)));
    }
    return {};
}

std::expected<std::string, std::string> AppDataFiles::read_text_file(std::string_view page_path) const {
    auto path = confine(page_path);
    if (!path) return std::unexpected(path.error());
    std::error_code error;
    // A folder is refused before opening, since a stream may open one.
    if (fs::is_directory(*path, error)) {
        return std::unexpected(failed("read", page_path, system_reason(EISDIR)));
    }
    // Cleared so that a stale errno is not reported; ENOENT stands in when the open sets none.
    errno = 0;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::unexpected(failed("read", page_path, system_reason(errno ? errno : ENOENT)));
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::unexpected(failed("read", page_path, system_reason(EIO)));
    return to_valid_utf8(content);
}

std::expected<void, std::string> AppDataFiles::write_text_file(std::string_view page_path,
                                                               std::string_view contents) const {
    auto path = confine(page_path);
    if (!path) return std::unexpected(path.error());
    errno = 0;
    // Truncates an existing file; the parent folder must already exist.
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(failed("write", page_path, system_reason(errno ? errno : EIO)));
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // Closing flushes the data, so a write error can show only after `close`.
    out.close();
    if (!out) return std::unexpected(failed("write", page_path, system_reason(EIO)));
    return {};
}

}  // namespace morvane::shell
