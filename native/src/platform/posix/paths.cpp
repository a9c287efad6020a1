/*
 * POSIX path helpers: the '/' separator, joining, resolving links along a path that need not fully
 * exist, and the per-user data folder chosen by the XDG rule.
 */
#include "platform/paths.hpp"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "platform/environment.hpp"

namespace morvane::platform {

const char path_separator = '/';

bool is_path_separator(char c) { return c == path_separator; }

std::string join_path(std::string_view base, std::string_view name) {
    std::string joined(base);
    // For example "/a" and "b" give "/a/b", as do "/a/" and "b"; an empty base gives "b" alone.
    if (!joined.empty() && !is_path_separator(joined.back())) joined += path_separator;
    joined += name;
    return joined;
}

std::optional<std::string> resolve_links(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path whole{path};
    // The walk starts at the root, so a relative path such as "a/b" resolves as "/a/b".
    fs::path resolved = "/";
    auto it = whole.begin();
    if (it != whole.end() && *it == "/") ++it;
    for (; it != whole.end(); ++it) {
        // Empty components (from a trailing or doubled slash) and "." are skipped; ".." is kept
        // and checked like any other name.
        if (it->empty() || *it == ".") continue;
        fs::path candidate = resolved / *it;
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) != 0) {
            // Not there (or not reachable): nothing further down can be a link of its own.
            for (; it != whole.end(); ++it) {
                if (!it->empty() && *it != ".") resolved /= *it;
            }
            return resolved.string();
        }
        if (S_ISLNK(info.st_mode)) {
            char real[PATH_MAX];
            // realpath resolves the whole prefix, chains of links included; a dangling link gives
            // nullopt.
            if (!::realpath(candidate.c_str(), real)) return std::nullopt;
            resolved = real;
        } else {
            resolved = std::move(candidate);
        }
    }
    return resolved.string();
}

namespace {

// The XDG base-directory rule: $XDG_DATA_HOME when it names an absolute folder, else
// $HOME/.local/share.
std::optional<std::string> xdg_data_home() {
    if (auto data_home = environment_variable("XDG_DATA_HOME"); data_home && data_home->starts_with('/')) {
        return data_home;
    }
    if (auto home = environment_variable("HOME"); home && home->starts_with('/')) {
        return join_path(*home, ".local/share");
    }
    return std::nullopt;
}

}  // namespace

// On this platform both folders are the same XDG data folder.
std::optional<std::string> roaming_data_folder() { return xdg_data_home(); }
std::optional<std::string> local_data_folder() { return xdg_data_home(); }

}  // namespace morvane::platform
