#include "process/client_check.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "text/utf8.hpp"

namespace morvane {

bool listing_names_client(std::string_view listing) {
    return to_valid_utf8(listing).find(client_image_name) != std::string::npos;
}

namespace {

// What the kernel appends to the path of an executable that was removed or replaced.
constexpr std::string_view deleted_suffix = " (deleted)";

bool line_names_running(std::string_view line, std::string_view image_name) {
    const std::size_t state_start = line.find_first_not_of(' ');
    if (state_start == std::string_view::npos) return false;
    line.remove_prefix(state_start);
    const std::size_t state_end = line.find(' ');
    if (state_end == std::string_view::npos) return false;
    // Z: exited, not yet reaped; X: dead.
    if (line.front() == 'Z' || line.front() == 'X') return false;
    std::string_view path = line.substr(state_end);
    path.remove_prefix(std::min(path.size(), path.find_first_not_of(' ')));
    if (path.ends_with(deleted_suffix)) path.remove_suffix(deleted_suffix.size());
    const std::size_t slash = path.rfind('/');
    return path.substr(slash == std::string_view::npos ? 0 : slash + 1) == image_name;
}

}  // namespace

bool process_table_names_running(std::string_view table, std::string_view image_name) {
    const std::string text = to_valid_utf8(table);
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (line_names_running(rest.substr(0, end), image_name)) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

std::expected<bool, std::string> check_client_process_with(const platform::ProcessListCommand& command) {
    auto captured = platform::run_and_capture(command.program, command.args);
    if (!captured) {
        return std::unexpected(fmt::format(process_list_failed_text, captured.error()));
    }
    if (command.listing == platform::ProcessListing::StateAndExecutable) {
        return process_table_names_running(captured->out, client_image_name);
    }
    return listing_names_client(captured->out);
}

std::expected<bool, std::string> check_client_process() {
    return check_client_process_with(platform::process_list_command(client_image_name));
}

}  // namespace morvane
