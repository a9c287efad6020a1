#include "files/digest.hpp"

namespace morvane {

std::expected<std::string, std::string> calculate_sha256(const std::string&, AppHandle&) {
    return std::unexpected(std::string("calculate_sha256 is not built yet"));
}

}  // namespace morvane
