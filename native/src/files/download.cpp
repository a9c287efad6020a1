#include "files/download.hpp"

#include <iostream>

namespace morvane {

void download_files(const std::vector<std::string>&, AppHandle&) {
    std::cerr << "Error downloading files: download_files is not built yet\n";
}

}  // namespace morvane
