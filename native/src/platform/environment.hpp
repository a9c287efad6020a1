#pragma once
// The launcher's process environment. Every read and write of it goes through here, under one
// lock: the C library's lookups are not safe while another thread changes the environment (the
// folder lookups run on worker threads while a launch sets TESTOWA on another).
//
// The launcher adds some variables for its own use only (switches of its browser engine); those
// never reach the processes it starts. A value the user had already set is the user's, and stays.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::platform {

inline constexpr std::string_view nul_byte_text = "nul byte found in provided data";
inline constexpr std::string_view invalid_variable_name_text = "invalid environment variable name";

// Whether a name and value can stand in an environment: no NUL, and a name that is not empty and
// holds no "=".
inline std::expected<void, std::string> check_variable(std::string_view name, std::string_view value) {
    if (name.find('\0') != std::string_view::npos || value.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(nul_byte_text));
    }
    if (name.empty() || name.find('=') != std::string_view::npos) {
        return std::unexpected(std::string(invalid_variable_name_text));
    }
    return {};
}

std::optional<std::string> environment_variable(std::string_view name);

// Sets the variable in the launcher's environment; every process started later inherits it.
std::expected<void, std::string> set_environment_variable(std::string_view name,
                                                          std::string_view value);

// Sets the variable for the launcher alone, unless it is set already (then nothing changes and
// children get the user's value). Processes started later do not get the launcher's value.
std::expected<void, std::string> set_launcher_only_variable(std::string_view name,
                                                            std::string_view value);

}  // namespace morvane::platform
