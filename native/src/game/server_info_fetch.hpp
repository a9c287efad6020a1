#pragma once
// The shard's answer to "where are the game servers": one GET of "server/info".
#include <expected>
#include <string>
#include <string_view>

#include "game/server_info.hpp"

namespace morvane {

inline constexpr std::string_view send_failed_text = "Failed to send request: {}";
inline constexpr std::string_view http_error_text = "HTTP error: {}";
inline constexpr std::string_view body_read_failed_text = "Failed to read server info: {}";
inline constexpr std::string_view server_info_refused_text = "Invalid server info: {}";

// GET <api_base_url>server/info with a new HTTP client and no header of our own; the body is read
// only for a status from 200 to 299.
std::expected<ServerInfo, std::string> fetch_server_info(std::string_view api_base_url);

}  // namespace morvane
