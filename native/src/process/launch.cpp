#include "process/launch.hpp"

namespace morvane {

std::expected<void, std::string> run_game(AppHandle&, bool, bool) {
    return std::unexpected(std::string("run_game is not built yet"));
}

}  // namespace morvane
