#include "platform/paths.hpp"

#include <cstdlib>

namespace morvane::platform {

const char path_separator = '/';

bool is_path_separator(char c) { return c == path_separator; }

std::string join_path(std::string_view base, std::string_view name) {
    std::string joined(base);
    if (!joined.empty() && !is_path_separator(joined.back())) joined += path_separator;
    joined += name;
    return joined;
}

namespace {

// The XDG base-directory rule: $XDG_DATA_HOME when it names an absolute folder, else
// $HOME/.local/share.
std::optional<std::string> xdg_data_home() {
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && data_home[0] == '/') {
        return std::string(data_home);
    }
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return join_path(home, ".local/share");
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> roaming_data_folder() { return xdg_data_home(); }
std::optional<std::string> local_data_folder() { return xdg_data_home(); }

}  // namespace morvane::platform
