#include "process/client_check.hpp"

#include <fmt/format.h>

#include "text/utf8.hpp"

namespace morvane {

bool listing_names_client(std::string_view listing) {
    return to_valid_utf8(listing).find(client_image_name) != std::string::npos;
}

std::expected<bool, std::string> check_client_process_with(const platform::ProcessListCommand& command) {
    auto captured = platform::run_and_capture(command.program, command.args);
    if (!captured) {
        return std::unexpected(fmt::format(fmt::runtime(process_list_failed_text), captured.error()));
    }
    return listing_names_client(captured->out);
}

std::expected<bool, std::string> check_client_process() {
    return check_client_process_with(platform::process_list_command(client_image_name));
}

std::expected<bool, std::string> is_client_running() { return check_client_process(); }

}  // namespace morvane
