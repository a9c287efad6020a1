#pragma once
// The deployment's values, from the CMake settings. They are defined in one generated translation
// unit of their own (deployment.cpp.in), so that a test build of the launcher can link the same
// core with other values.
#include <cstdint>
#include <string_view>

namespace morvane::deployment {
extern const std::string_view api_base_url;
extern const std::string_view site_url;
extern const std::string_view forum_url;
// The largest download archive taken, in bytes.
extern const std::uint64_t max_archive_bytes;
}  // namespace morvane::deployment
