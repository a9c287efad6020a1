#pragma once
// The game folder and its recursive listing.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "platform/folder_listing.hpp"

namespace morvane {

inline constexpr std::string_view game_folder_name = "Ultima Online - Morvane/";
inline constexpr std::string_view no_resource_dir_text = "no resource dir";

// The application-data folder joined with the game folder's name, formed afresh on every call.
std::expected<std::string, std::string> game_folder_path(AppHandle& app);

// A folder whose listing keeps failing is left after this many failures in a row.
inline constexpr int max_consecutive_listing_failures = 16;

// Every file under `folder` at any depth, as "/"-joined paths relative to `base`; depth-first in
// the order the system lists each folder, links followed. Entries that fail, whose kind cannot be
// told, or that lead back into a folder being walked are left out. Never fails.
std::vector<std::string> scan_folder(const std::string& folder, const std::string& base,
                                     platform::FolderAccess& access = platform::system_folders());

// The game folder's files; the body of the command get_files_in_game_folder.
std::expected<std::vector<std::string>, std::string> list_game_folder_files(AppHandle& app);

}  // namespace morvane
