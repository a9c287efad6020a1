#pragma once
// SHA-256 digest of a game file.
#include <expected>
#include <string>
#include <string_view>

#include "app_handle.hpp"

namespace morvane {

inline constexpr std::string_view could_not_open_file_text = "Could not open file";
inline constexpr std::string_view error_reading_file_text = "Error reading file";

// Body of the command calculate_sha256: the digest as 64 lowercase hexadecimal digits.
std::expected<std::string, std::string> calculate_sha256(const std::string& file_path,
                                                         AppHandle& app);

}  // namespace morvane
