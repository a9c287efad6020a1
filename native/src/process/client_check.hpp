#pragma once
// Whether a game client runs, from the system's list of processes.
#include <expected>
#include <string>

namespace morvane {

std::expected<bool, std::string> check_client_process();

// Body of the command is_client_running.
std::expected<bool, std::string> is_client_running();

}  // namespace morvane
