#pragma once
// Start of the game client and its watch until it exits.
#include <expected>
#include <string>

#include "app_handle.hpp"

namespace morvane {

// Body of the command run_game: resolves once the started client has exited.
std::expected<void, std::string> run_game(AppHandle& app, bool test_server, bool razor);

}  // namespace morvane
