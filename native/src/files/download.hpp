#pragma once
// Download of a file set from the shard API server as one ZIP archive, with progress events.
#include <string>
#include <vector>

#include "app_handle.hpp"

namespace morvane {

// Body of the command download_files: prints its outcome and never fails towards the page.
void download_files(const std::vector<std::string>& files, AppHandle& app);

}  // namespace morvane
