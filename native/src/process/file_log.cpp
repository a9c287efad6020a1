#include "process/file_log.hpp"

#include <ctime>
#include <fmt/format.h>
#include <iostream>

#include "platform/clock.hpp"
#include "platform/files.hpp"

namespace morvane {

std::atomic<bool> client_running{false};

namespace {

std::string local_time_now() {
    const std::tm local = platform::local_time(std::time(nullptr));
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

}  // namespace

std::string format_log_line(std::string_view local_time, std::string_view message) {
    return fmt::format("[{}] {}\n", local_time, message);
}

void write_log_line(std::string_view message) {
    if (!client_running.load(std::memory_order_relaxed)) return;
    const std::string line = format_log_line(local_time_now(), message);

    // No lock: every line is one open in append mode and one write of the whole line, so the lines
    // of concurrent callers land whole at the end of the file.
    auto appended = platform::append_to_file(std::string(log_file_name), line);
    if (appended) return;
    if (appended.error().stage == platform::AppendFailure::Stage::open) {
        std::cerr << fmt::format("{}\n", log_open_failed_text);
    } else {
        std::cerr << fmt::format(log_write_failed_text, appended.error().reason) +
                         '\n';
    }
}

void log_message(std::string_view message) {
    std::cout << fmt::format("{}\n", message) << std::flush;
    write_log_line(message);
}

}  // namespace morvane
