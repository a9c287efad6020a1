/*
 * Fetches the shard's server addresses: it GETs a size-capped body and passes it to the strict
 * record reader. Each GET failure stage gets its own message, and a body the reader refuses is
 * wrapped with the reader's reason.
 */
#include "game/server_info_fetch.hpp"

#include <fmt/format.h>

#include "http/client.hpp"
#include "http/status.hpp"

namespace morvane {

std::string server_info_url(std::string_view api_base_url) {
    // No slash is inserted, so the base must already end with one.
    return std::string(api_base_url) + std::string(server_info_path);
}

std::expected<ServerInfo, std::string> fetch_server_info(std::string_view api_base_url) {
    using Stage = GetFailure::Stage;
    auto body = get_small_body(server_info_url(api_base_url), max_server_info_bytes);
    if (!body) {
        const GetFailure& failure = body.error();
        switch (failure.stage) {
            case Stage::not_sent:
                return std::unexpected(fmt::format(info_send_failed_text, failure.text));
            case Stage::status:
                return std::unexpected(
                    fmt::format(info_http_error_text, http_status_text(failure.status, unknown_status_phrase)));
            case Stage::too_large:
                // A too_large failure carries no text, so the detail is built from the cap: "the
                // reply body is larger than 65536 bytes".
                return std::unexpected(fmt::format(
                    body_read_failed_text, fmt::format(server_info_too_large_detail, max_server_info_bytes)));
            case Stage::body_broken:
                return std::unexpected(fmt::format(body_read_failed_text, failure.text));
        }
    }
    auto info = parse_server_info(*body);
    if (!info) return std::unexpected(fmt::format(server_info_refused_text, info.error()));
    return info;
}

}  // namespace morvane
