#pragma once
// The page's file access, confined to the application-data folder. A page path is taken relative
// to that folder, or as an absolute path that lies inside it; a path that climbs with "..", or
// that leads outside through a link, is refused before anything is touched.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::shell {

inline constexpr std::string_view forbidden_path_text = "forbidden path: {}";
inline constexpr std::string_view file_operation_failed_text = "failed to {} {}: {}";
inline constexpr std::string_view not_regular_file_text = "not a regular file";

struct DirEntry {
    std::string name;
    bool is_directory;
    bool is_file;
    bool operator==(const DirEntry&) const = default;
};

class AppDataFiles {
public:
    // `base` need not exist yet: the page creates what it needs below it.
    explicit AppDataFiles(std::filesystem::path base);

    // The real path that `page_path` names, every link on the way resolved, when it lies in the
    // folder (the folder itself included); else the refusal text.
    std::expected<std::filesystem::path, std::string> confine(std::string_view page_path) const;

    std::expected<bool, std::string> exists(std::string_view page_path) const;
    // One level deep, in the order the system lists it. A link is neither a folder nor a file here.
    std::expected<std::vector<DirEntry>, std::string> read_dir(std::string_view page_path) const;
    // `recursive` creates missing parents and accepts an existing folder.
    std::expected<void, std::string> mkdir(std::string_view page_path, bool recursive) const;
    // Reads and writes only regular files, and never waits on a pipe or a device.
    std::expected<std::string, std::string> read_text_file(std::string_view page_path) const;
    // Creates the file or replaces its content; the parent folder must exist.
    std::expected<void, std::string> write_text_file(std::string_view page_path,
                                                     std::string_view contents) const;

private:
    std::filesystem::path base_;
};

}  // namespace morvane::shell
