#pragma once
// The one rule that decides whether a relative name from outside (an archive entry, a path from the
// shard's file map) stays inside the folder it is joined to.
#include <string_view>

namespace morvane {

// Accepts a name only when it holds no NUL, has no drive, share, device or root prefix, and never
// climbs above its starting folder with "..". "/" and "\" both separate components.
bool is_safe_relative_name(std::string_view name);

}  // namespace morvane
