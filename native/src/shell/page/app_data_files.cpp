/*
 * Resolves each page path against a base folder fixed at construction and runs the filesystem
 * action on the resolved path. Every public operation calls confine first and returns its refusal
 * text unchanged. Failures of the action itself are wrapped by failed, with the action's verb and
 * the path as the page gave it. Path text that goes into a message or a listing passes through
 * to_valid_utf8.
 */
#include "shell/page/app_data_files.hpp"

#include <fmt/format.h>
#include <optional>
#include <system_error>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace morvane::shell {

namespace {

std::string forbidden(std::string_view page_path) {
    return fmt::format(forbidden_path_text, to_valid_utf8(page_path));
}

std::string failed(std::string_view action, std::string_view page_path, std::string_view reason) {
    return fmt::format(file_operation_failed_text, action, to_valid_utf8(page_path),
                       reason);
}

// The reason a whole-file read or write gives, in the page's words.
std::string reason(const platform::WholeFileFailure& failure) {
    if (failure.kind == platform::WholeFileFailure::Kind::not_regular_file) return std::string(not_regular_file_text);
    return failure.reason;
}

// Every link on the way resolved, or nothing (platform::resolve_links).
std::optional<fs::path> resolve_links(const fs::path& path) {
    auto resolved = platform::resolve_links(path.string());
    if (!resolved) return std::nullopt;
    return fs::path(*resolved);
}

// Compares part by part: each part of the folder must equal the path's part at the same place, so
// /data/app/x lies within /data/app, the folder itself does too, and /data/apple does not, because
// "apple" differs from "app".
bool lies_within(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator of the folder
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

// The base is resolved fully because confine compares resolved paths against it. weakly_canonical
// works on a base that does not exist yet; on error it gives an empty path, so lexical
// normalization stands in, and a failed resolve_links keeps that result.
AppDataFiles::AppDataFiles(fs::path base) {
    std::error_code ignored;
    fs::path canonical = fs::weakly_canonical(base, ignored);
    if (canonical.empty()) canonical = base.lexically_normal();
    base_ = resolve_links(canonical).value_or(canonical);
}

std::expected<fs::path, std::string> AppDataFiles::confine(std::string_view page_path) const {
    // A NUL byte would cut the path short at the system call, so it is refused before anything
    // else.
    if (page_path.find('\0') != std::string_view::npos) return std::unexpected(forbidden(page_path));
    const fs::path given{std::string(page_path)};
    // Any ".." part is refused, even one that would stay inside the folder, before links are
    // resolved.
    for (const auto& part : given) {
        if (part == "..") return std::unexpected(forbidden(page_path));
    }
    // An absolute path is kept as given and passes only if it resolves into the base; a relative
    // one is joined to the base.
    const fs::path joined = given.is_absolute() ? given : base_ / given;
    auto resolved = resolve_links(joined);
    // The check runs on the resolved path, so a link inside the folder that points outside is
    // caught; a path whose links cannot be resolved is refused as well.
    if (!resolved || !lies_within(*resolved, base_)) return std::unexpected(forbidden(page_path));
    return *resolved;
}

std::expected<bool, std::string> AppDataFiles::exists(std::string_view page_path) const {
    auto path = confine(page_path);
    if (!path) return std::unexpected(path.error());
    std::error_code error;
    const bool found = fs::exists(*path, error);
    // A missing entry gives false rather than a failure; any other error is reported as a failed
    // check.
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
    // increment with an error code does not throw; an error met while listing is reported after
    // the loop, and the entries gathered so far are dropped.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        std::error_code kind_error;
        // symlink_status reports a link as a link, so both flags are false for it; a type that
        // cannot be read (kind_error is not checked) also leaves both flags false.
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
        // create_directories reports no error when the folder already exists.
        fs::create_directories(*path, error);
        if (error) return std::unexpected(failed("create folder", page_path, error.message()));
        return {};
    }
    if (auto made = platform::create_single_folder(path->string()); !made) {
        return std::unexpected(failed("create folder", page_path, made.error()));
    }
    return {};
}

std::expected<std::string, std::string> AppDataFiles::read_text_file(std::string_view page_path) const {
    auto path = confine(page_path);
    if (!path) return std::unexpected(path.error());
    // Only a regular file is read, and the open itself never waits: a pipe without a writer, or a
    // device, must not hold the worker that reads.
    auto content = platform::read_whole_file(path->string());
    if (!content) return std::unexpected(failed("read", page_path, reason(content.error())));
    // The content is made valid UTF-8 before it reaches the page.
    return to_valid_utf8(*content);
}

std::expected<void, std::string> AppDataFiles::write_text_file(std::string_view page_path,
                                                               std::string_view contents) const {
    auto path = confine(page_path);
    if (!path) return std::unexpected(path.error());
    // As for reading: a pipe without a reader must not hold the worker.
    if (auto written = platform::write_whole_file(path->string(), contents); !written) {
        return std::unexpected(failed("write", page_path, reason(written.error())));
    }
    return {};
}

}  // namespace morvane::shell
