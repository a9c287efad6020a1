#pragma once
// Start of the game client and its watch until it exits.
#include <expected>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "platform/process.hpp"

namespace morvane {

inline constexpr std::string_view client_program_name = "ClassicUO.exe";
inline constexpr std::string_view pid_file_name = ".pid";
inline constexpr std::string_view testowa_variable = "TESTOWA";
inline constexpr std::string_view testowa_value = "1";
inline constexpr std::string_view testowa_set_text = "ustawiłem TESTOWA";
inline constexpr std::string_view start_failed_text = "Failed to start client: {}";
inline constexpr std::string_view launch_window_missing_text = "window main not found";
inline constexpr std::string_view stderr_line_text = "stderr: {}";
// Reported on standard error when window work fails after the client has started; the launch
// still runs to its end.
inline constexpr std::string_view state_update_failed_text = "Failed to update launcher state: {}";
inline constexpr std::string_view hide_failed_text = "Failed to hide the launcher window: {}";
inline constexpr std::string_view show_failed_text = "Failed to show the launcher window: {}";
inline constexpr std::string_view wait_failed_text = "Failed to wait for client: {}";

// Body of the command run_game: resolves once the started client has exited. Asks the deployment's
// shard API, or the one at `api_base_url`.
std::expected<void, std::string> run_game(AppHandle& app, bool test_server, bool razor);
std::expected<void, std::string> run_game_at(AppHandle& app, bool test_server, bool razor,
                                             std::string_view api_base_url);

// The whole launch from the server-info request to the client's exit. `api_base_url` is the shard
// API's address (ending with "/").
std::expected<void, std::string> launch_client(AppHandle& app, const std::string& client_folder,
                                               bool test_server, bool razor,
                                               std::string_view api_base_url);

// Puts a new ".pid" holding the client's process id in the local application-data folder, in
// place of whatever stands there (never written through a link, never waited on).
std::expected<void, std::string> write_pid_file(AppHandle& app, int process_id);

// Hides (never closes) the window "main".
Outcome hide_main_window(AppHandle& app);

// Reads both output streams to their ends: standard output is dropped, each standard-error line
// goes to the file log as "stderr: " and the line.
void drain_client_output(platform::ChildProcess& client);

}  // namespace morvane
