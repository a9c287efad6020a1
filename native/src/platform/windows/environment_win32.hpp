#pragma once
// The environment a child starts with on Windows (see platform/environment.hpp). Windows builds
// only.
#include <string>
#include <utility>
#include <vector>

namespace morvane::platform {

// The launcher's environment without the variables it set for itself alone, with `extra` put
// over it, as a block for CreateProcessW: "NAME=value" entries ordered by name, each ended by
// NUL, then one more NUL.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra);

}  // namespace morvane::platform
