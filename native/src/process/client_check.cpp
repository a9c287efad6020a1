#include "process/client_check.hpp"

namespace morvane {

std::expected<bool, std::string> check_client_process() {
    return std::unexpected(std::string("is_client_running is not built yet"));
}

std::expected<bool, std::string> is_client_running() { return check_client_process(); }

}  // namespace morvane
