#include "process/client_check.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <optional>

#include "text/utf8.hpp"

namespace morvane {

bool listing_names_client(std::string_view listing) {
    return to_valid_utf8(listing).find(client_image_name) != std::string::npos;
}

namespace {

// What the kernel appends to the path of an executable that was removed or replaced.
constexpr std::string_view deleted_suffix = " (deleted)";

struct ProcessStatus {
    std::string_view name;
    char state;
};

// "PID (NAME) STATE ...": the name lies between the first "(" and the last ")", as it may hold
// either itself; the state letter follows the last ")" and a blank.
std::optional<ProcessStatus> read_status(std::string_view status) {
    const std::size_t open = status.find('(');
    const std::size_t close = status.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    if (close + 2 >= status.size() || status[close + 1] != ' ') return std::nullopt;
    return ProcessStatus{status.substr(open + 1, close - open - 1), status[close + 2]};
}

std::string_view file_name_of(std::string_view path) {
    if (path.ends_with(deleted_suffix)) path.remove_suffix(deleted_suffix.size());
    const std::size_t slash = path.rfind('/');
    return path.substr(slash == std::string_view::npos ? 0 : slash + 1);
}

}  // namespace

bool process_names_running(const platform::ProcessTableEntry& entry, std::string_view image_name) {
    const std::optional<ProcessStatus> status = read_status(entry.status);
    if (!status) return false;
    // Z: exited, not yet reaped; X: dead.
    if (status->state == 'Z' || status->state == 'X') return false;
    if (status->name == image_name) return true;
    return !entry.executable.empty() && file_name_of(entry.executable) == image_name;
}

bool process_table_names_running(const std::vector<platform::ProcessTableEntry>& table,
                                 std::string_view image_name) {
    return std::ranges::any_of(table, [&](const auto& entry) { return process_names_running(entry, image_name); });
}

std::expected<bool, std::string> check_client_process_with(const platform::ProcessListCommand& command) {
    auto captured = platform::run_and_capture(command.program, command.args);
    if (!captured) {
        return std::unexpected(fmt::format(process_list_failed_text, captured.error()));
    }
    return listing_names_client(captured->out);
}

std::expected<bool, std::string> check_client_process() {
#ifdef _WIN32
    return check_client_process_with(platform::process_list_command(client_image_name));
#else
    auto table = platform::read_process_table();
    if (!table) return std::unexpected(fmt::format(process_list_failed_text, table.error()));
    return process_table_names_running(*table, client_image_name);
#endif
}

}  // namespace morvane
