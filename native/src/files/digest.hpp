#pragma once
// SHA-256 digest of a game file.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"

namespace morvane {

inline constexpr std::string_view could_not_open_file_text = "Could not open file";
inline constexpr std::string_view error_reading_file_text = "Error reading file";

// Files are read in blocks of this size into one buffer for the whole call.
inline constexpr std::size_t digest_block_size = 4096;

// One read into the buffer: the byte count, 0 at the end, nothing on failure.
using BlockReader = std::function<std::optional<std::size_t>(std::span<std::byte>)>;

// SHA-256 of everything `read` gives until it gives 0, as 64 lowercase hexadecimal digits;
// "Error reading file" when a read fails.
std::expected<std::string, std::string> sha256_of_stream(const BlockReader& read);

// SHA-256 of the file at `path`: "Could not open file" unless it is a regular file that opens.
std::expected<std::string, std::string> sha256_of_file(const std::string& path);

// Body of the command calculate_sha256. `file_path` is a game file path; one that would reach
// outside the game folder is refused like a file that does not open.
std::expected<std::string, std::string> calculate_sha256(const std::string& file_path,
                                                         AppHandle& app);

}  // namespace morvane
