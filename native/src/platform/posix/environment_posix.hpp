#pragma once
// The environment a child starts with on this platform (see platform/environment.hpp).
#include <string>
#include <utility>
#include <vector>

namespace morvane::platform {

// "NAME=value" entries: the launcher's environment without the variables it set for itself
// alone, with `extra` put over it.
std::vector<std::string> environment_for_child(
    const std::vector<std::pair<std::string, std::string>>& extra);

}  // namespace morvane::platform
