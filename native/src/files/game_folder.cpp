#include "files/game_folder.hpp"

#include "platform/paths.hpp"

namespace morvane {

std::expected<std::string, std::string> game_folder_path(AppHandle& app) {
    auto data_dir = app.app_data_dir();
    if (!data_dir) return std::unexpected(std::string(no_resource_dir_text));
    return platform::join_path(*data_dir, game_folder_name);
}

std::vector<std::string> scan_folder(const std::string& /*folder*/, const std::string& /*base*/) {
    return {};  // walked in the listing change
}

std::expected<std::vector<std::string>, std::string> list_game_folder_files(AppHandle& app) {
    auto folder = game_folder_path(app);
    if (!folder) return std::unexpected(folder.error());
    return scan_folder(*folder, *folder);
}

std::expected<std::vector<std::string>, std::string> get_files_in_game_folder(AppHandle& app) {
    return list_game_folder_files(app);
}

}  // namespace morvane
