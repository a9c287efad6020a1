#pragma once
// Turning bytes from outside (file names, archive entry names) into valid UTF-8 text.
#include <string>
#include <string_view>

namespace morvane {

inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";  // U+FFFD

// The bytes unchanged where they are valid UTF-8; each ill-formed sequence (each maximal subpart,
// as Unicode recommends) becomes one U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace morvane
