/*
 * Writes log messages to standard output and, only while client_running is set, appends them with
 * a local time stamp to the log file. Each line opens the file in append mode, writes and closes
 * it again. A failure to open or write is reported on standard error instead of being raised.
 */
#include "file_log.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fmt/format.h>
#include <iostream>

namespace morvane {

std::atomic<bool> client_running{false};

namespace {

std::string local_time_now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    // The stamp is 19 characters, so 32 bytes hold it, and n is its length without the terminator.
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

}  // namespace

std::string format_log_line(std::string_view local_time, std::string_view message) {
    return fmt::format("[{}] {}\n", local_time, message);
}

void write_log_line(std::string_view message) {
    if (!client_running.load(std::memory_order_relaxed)) return;
    const std::string line = format_log_line(local_time_now(), message);

    // Append-only: every line opens, writes and closes, so concurrent writers interleave whole lines.
    std::FILE* file = std::fopen(std::string(log_file_name).c_str(), "ab");
    if (!file) {
        std::cerr << log_open_failed_text << '\n';
        return;
    }
    std::size_t written = std::fwrite(line.data(), 1, line.size(), file);
    // errno is saved right after fwrite because the following fflush may change it.
    int write_errno = errno;
    // A flush failure counts only when the write itself looked complete; written is then set to 0,
    // so the report below gives the flush's errno.
    if (std::fflush(file) != 0 && written == line.size()) {
        written = 0;
        write_errno = errno;
    }
    if (written != line.size()) {
        const std::string reason = std::strerror(write_errno);
        std::cerr << fmt::format(fmt::runtime(log_write_failed_text), reason) << '\n';
    }
    std::fclose(file);
}

void log_message(std::string_view message) {
    std::cout << message << '\n' << std::flush;
    write_log_line(message);
}

}  // namespace morvane
