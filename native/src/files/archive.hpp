#pragma once
// Unpacking of a downloaded ZIP archive, held in memory, into the game folder.
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "app/app_handle.hpp"
#include "files/archive_bytes.hpp"

namespace morvane {

inline constexpr std::string_view invalid_zip_text = "invalid Zip archive: {}";
inline constexpr std::string_view unsupported_zip_text = "unsupported Zip archive: {}";
inline constexpr std::string_view no_central_directory_end_detail = "Could not find central directory end";
inline constexpr std::string_view multi_disk_detail = "Support for multi-disk files is not implemented";
inline constexpr std::string_view password_required_detail = "Password required to decrypt file";
inline constexpr std::string_view method_not_supported_detail = "Compression method not supported";
inline constexpr std::string_view invalid_local_header_detail = "Invalid local file header";
inline constexpr std::string_view invalid_checksum_text = "Invalid checksum";
inline constexpr std::string_view create_dirs_failed_text = "Failed to create directories: {}";

// Entry data goes from the archive to the file through a buffer of this size.
inline constexpr std::size_t unpack_buffer_size = 8192;

// The error's number is the system's own, as platform::create_folders gives it.
std::string create_dir_error_text(const std::error_code& error);

// Tells the page that copying begins, removes the part files that launchers no longer running left
// in the game folder, then writes every entry of the archive below `game_folder` in
// central-directory order, with a percentage before each entry. Entries whose names would leave
// the folder are skipped without a word. The first failure ends the unpacking; the files written
// before stay, and the failing entry leaves its target as it was. An archive whose entries share
// their bytes is refused before anything is written, and no entry gets more bytes than it declares.
Outcome extract_archive(AppHandle& app, const Window& window, const std::string& game_folder,
                        ArchiveBytes archive);

}  // namespace morvane
