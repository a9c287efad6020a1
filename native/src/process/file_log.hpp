#pragma once
// The launcher's file log, "application.log" in the current folder, written only while a client
// started by the launcher runs.
#include <atomic>
#include <string>
#include <string_view>

namespace morvane {

inline constexpr std::string_view log_file_name = "application.log";
inline constexpr std::string_view log_open_failed_text = "Failed to open log file";
inline constexpr std::string_view log_write_failed_text = "Failed to write to log file: {}";

// The launched-client flag: true while a client started by the launcher runs; one flag, not a
// count. Not the process check of process/client_check.hpp, which asks the system about any client.
extern std::atomic<bool> client_running;

// "[%Y-%m-%d %H:%M:%S] message" for the given local time text.
std::string format_log_line(std::string_view local_time, std::string_view message);

// Appends one time-stamped line while client_running is set; reports failures on standard error.
void write_log_line(std::string_view message);

// Prints the message on standard output, then passes it to write_log_line.
void log_message(std::string_view message);

}  // namespace morvane
