#pragma once
// The one command line that CreateProcessW takes, written so that the child's standard argument
// parsing gives every item back exactly. Pure text rules: built and tested on every platform.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::platform::windows {

inline constexpr std::string_view nul_in_argument_text = "nul byte found in provided data";

// One item: quoted when it is empty or holds a space or a tab; a double quote gets a backslash,
// and backslashes before a double quote or the closing quote are doubled.
std::string quote_argument(std::string_view item, bool always_quote = false);

// The program path in double quotes, then each item after one space. An item holding a NUL
// character cannot be passed and is refused.
std::expected<std::string, std::string> build_command_line(std::string_view program,
                                                           const std::vector<std::string>& args);

}  // namespace morvane::platform::windows
