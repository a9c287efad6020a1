/*
 * Windows path text rules: both slashes count as separators, and joining adds a backslash only
 * when `base` lacks a trailing separator.
 */
#include "platform/windows/path_rules.hpp"

namespace morvane::platform::windows {

bool is_path_separator(char c) { return c == '\\' || c == '/'; }

std::string join_path(std::string_view base, std::string_view name) {
    std::string joined(base);
    if (!joined.empty() && !is_path_separator(joined.back())) joined += path_separator;
    joined += name;
    return joined;
}

}  // namespace morvane::platform::windows
