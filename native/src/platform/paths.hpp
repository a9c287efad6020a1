#pragma once
// Path texts, where a path leads, and the per-user known folders, by this platform's rules.
#include <optional>
#include <string>
#include <string_view>

namespace morvane::platform {

// The separator that joins path texts on this platform.
extern const char path_separator;

// Whether the character separates path components on this platform.
bool is_path_separator(char c);

// Joins two path texts: a separator goes between them unless `base` already ends with one.
// The texts are otherwise kept as they are: nothing is normalised.
std::string join_path(std::string_view base, std::string_view name);

// The absolute path `path` (holding no "..") with every link on the way replaced by its real
// target: from the first component that does not exist on, the rest is new and taken as written.
// Nothing when a link's target cannot be resolved (dangling, a loop): writing through it would
// create its target wherever it points.
std::optional<std::string> resolve_links(const std::string& path);

// The per-user roaming and local application-data known folders (the same folder on this
// platform); nothing when the system's setting gives no usable folder.
std::optional<std::string> roaming_data_folder();
std::optional<std::string> local_data_folder();

}  // namespace morvane::platform
