#include "files/game_folder.hpp"

#include <algorithm>
#include <utility>

#include "platform/paths.hpp"
#include "text/utf8.hpp"

namespace morvane {

std::expected<std::string, std::string> game_folder_path(AppHandle& app) {
    auto data_dir = app.app_data_dir();
    if (!data_dir) return std::unexpected(std::string(no_resource_dir_text));
    return platform::join_path(*data_dir, game_folder_name);
}

namespace {

// The components of a path text, compared part by part: repeated separators and "." parts say
// nothing about where a path lies.
std::vector<std::string_view> path_parts(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !platform::is_path_separator(path[end])) ++end;
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// The game file path prefix ("" or "a/b/") of `folder` below `base`; nothing when it lies elsewhere.
std::optional<std::string> relative_prefix(std::string_view folder, std::string_view base) {
    const auto folder_parts = path_parts(folder);
    const auto base_parts = path_parts(base);
    // A rooted path and a relative one never lie in one another, even with equal parts.
    const bool folder_rooted = !folder.empty() && platform::is_path_separator(folder.front());
    const bool base_rooted = !base.empty() && platform::is_path_separator(base.front());
    if (folder_rooted != base_rooted || folder_parts.size() < base_parts.size() ||
        !std::equal(base_parts.begin(), base_parts.end(), folder_parts.begin())) {
        return std::nullopt;
    }
    std::string prefix;
    for (std::size_t i = base_parts.size(); i < folder_parts.size(); ++i) {
        prefix += to_valid_utf8(folder_parts[i]);
        prefix += '/';
    }
    return prefix;
}

struct OpenFolder {
    std::unique_ptr<platform::FolderListing> listing;
    std::string path;
    std::string prefix;  // its game file path prefix
    std::optional<platform::FileIdentity> identity;
    int consecutive_failures = 0;
};

}  // namespace

std::vector<std::string> scan_folder(const std::string& folder, const std::string& base,
                                     platform::FolderAccess& access) {
    std::vector<std::string> files;
    auto prefix = relative_prefix(folder, base);
    if (!prefix) return files;
    auto listing = access.open_listing(folder);
    if (!listing) return files;

    std::optional<platform::FileIdentity> identity;
    if (auto info = access.info(folder)) identity = info->identity;

    // Depth-first with a stack of open listings rather than recursion: the depth of the tree is
    // the file system's to decide, not the thread's stack.
    std::vector<OpenFolder> open;
    open.push_back({std::move(listing), folder, std::move(*prefix), identity});
    while (!open.empty()) {
        OpenFolder& current = open.back();
        const auto next = current.listing->next();
        if (next.step == platform::FolderListing::Step::end) {
            open.pop_back();
            continue;
        }
        if (next.step == platform::FolderListing::Step::failed) {
            // A folder that vanishes or whose share drops may fail for ever: keep what was found.
            if (++current.consecutive_failures >= max_consecutive_listing_failures) open.pop_back();
            continue;
        }
        current.consecutive_failures = 0;

        std::string path = platform::join_path(current.path, next.name);
        const auto info = access.info(path);
        if (!info) continue;
        if (info->kind == platform::EntryKind::file) {
            files.push_back(current.prefix + to_valid_utf8(next.name));
        } else if (info->kind == platform::EntryKind::folder) {
            // A link back to a folder that is being walked would repeat it without end.
            const bool on_the_way = std::any_of(open.begin(), open.end(), [&](const OpenFolder& f) {
                return f.identity == info->identity;
            });
            if (on_the_way) continue;
            auto sub_listing = access.open_listing(path);
            if (!sub_listing) continue;
            std::string sub_prefix = current.prefix + to_valid_utf8(next.name) + '/';
            // `current` is not used past this point: the push may move it.
            open.push_back({std::move(sub_listing), std::move(path), std::move(sub_prefix),
                            info->identity});
        }
    }
    return files;
}

std::expected<std::vector<std::string>, std::string> list_game_folder_files(AppHandle& app) {
    auto folder = game_folder_path(app);
    if (!folder) return std::unexpected(folder.error());
    return scan_folder(*folder, *folder);
}

}  // namespace morvane
