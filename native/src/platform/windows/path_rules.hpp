#pragma once
// The Windows path rules, as plain text functions: built and tested on every platform, used by the
// Windows layer.
#include <string>
#include <string_view>

namespace morvane::platform::windows {

inline constexpr char path_separator = '\\';

// Both "\" and "/" separate components on Windows.
bool is_path_separator(char c);

// A "\" goes between the texts unless `base` is empty or already ends with "\" or "/".
std::string join_path(std::string_view base, std::string_view name);

}  // namespace morvane::platform::windows
