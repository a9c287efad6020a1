#pragma once
// The client process check: whether a game client runs, from the system's list of processes.
// Every process named "ClassicUO.exe" counts, whoever started it; the launched-client flag of the
// file log (file_log.hpp) knows only the launcher's own.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace morvane {

inline constexpr std::string_view client_image_name = "ClassicUO.exe";
inline constexpr std::string_view process_list_failed_text = "failed to execute process: {}";

// True when the listing, decoded lossily as UTF-8, holds "ClassicUO.exe" (letter case counts).
bool listing_names_client(std::string_view listing);

// True when the entry is a process that has not exited (no zombie, not dead) whose name, as the
// kernel keeps it, or whose executable's file name is exactly `image_name` (letter case counts).
// The kernel names a process after the file it ran, so a script, whose executable is its
// interpreter, counts by its own name; so does a program run through a loader that takes the
// program's name (Wine). An executable replaced while it runs still counts.
bool process_names_running(const platform::ProcessTableEntry& entry, std::string_view image_name);
bool process_table_names_running(const std::vector<platform::ProcessTableEntry>& table,
                                 std::string_view image_name);

// Runs the given command anew (input closed, both outputs captured) and looks for the client in
// its listing; its exit status and error output are not looked at.
std::expected<bool, std::string> check_client_process_with(const platform::ProcessListCommand& command);

// Whether a client runs, asked anew; also the body of the command is_client_running.
std::expected<bool, std::string> check_client_process();

}  // namespace morvane
