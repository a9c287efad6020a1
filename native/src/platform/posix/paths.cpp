#include "platform/paths.hpp"

#include "platform/environment.hpp"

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
    if (auto data_home = environment_variable("XDG_DATA_HOME"); data_home && data_home->starts_with('/')) {
        return data_home;
    }
    if (auto home = environment_variable("HOME"); home && home->starts_with('/')) {
        return join_path(*home, ".local/share");
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> roaming_data_folder() { return xdg_data_home(); }
std::optional<std::string> local_data_folder() { return xdg_data_home(); }

}  // namespace morvane::platform
