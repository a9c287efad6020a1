#pragma once
// The server addresses fetched from the shard: a GET of "server/info", its body taken by the
// record's reader.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "game/server_info.hpp"

namespace morvane {

inline constexpr std::string_view info_send_failed_text = "Failed to send request: {}";
inline constexpr std::string_view info_http_error_text = "HTTP error: {}";
inline constexpr std::string_view unknown_status_phrase = "<unknown status code>";
inline constexpr std::string_view body_read_failed_text = "Failed to read server info: {}";
inline constexpr std::string_view server_info_refused_text = "Invalid server info: {}";
inline constexpr std::string_view server_info_too_large_detail = "the reply body is larger than {} bytes";

// The server addresses are a few short texts: a body larger than this is refused, unread.
inline constexpr std::size_t max_server_info_bytes = 64 * 1024;

// `api_base_url` followed by "server/info", as plain text.
std::string server_info_url(std::string_view api_base_url);

// GET of the server addresses on a client of its own, with no header of the launcher's own; the
// body is read only for a status from 200 to 299.
std::expected<ServerInfo, std::string> fetch_server_info(std::string_view api_base_url);

}  // namespace morvane
