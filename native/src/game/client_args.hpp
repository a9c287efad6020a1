#pragma once
// What the game client receives on its command line.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "game/server_info.hpp"

namespace morvane {

inline constexpr std::string_view client_folder_name = "ClassicUO";
inline constexpr std::string_view client_language = "POL";

// Base64 of the date as "%Y-%m-%d": 16 characters, two of them padding.
std::string daily_value(const std::tm& local_date);

// The plug-in path of the assistant inside the client folder, without a Windows extended-length
// prefix.
std::string plugin_path(std::string_view client_folder);

// Removes a leading "\\?\"; any other text is returned unchanged.
std::string strip_extended_length_prefix(std::string_view path);

// The argument list for a given daily value: 11 items, 12 with the assistant. The chosen server's
// address and port pass unchanged.
std::vector<std::string> build_client_args_with(std::string_view client_folder, ServerInfo info,
                                                bool test_server, bool razor,
                                                std::string daily);

// The argument list for today's local date.
std::vector<std::string> build_client_args(std::string_view client_folder, ServerInfo info,
                                           bool test_server, bool razor);

}  // namespace morvane
