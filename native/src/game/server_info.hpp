#pragma once
// Where the game servers are: the shard's "server/info" record and its strict reader.
#include <expected>
#include <string>
#include <string_view>

namespace morvane {

// The four texts exactly as the shard sent them; ports stay text.
struct ServerInfo {
    std::string server_ip;
    std::string server_port;
    std::string test_server_ip;
    std::string test_server_port;

    bool operator==(const ServerInfo&) const = default;
};

inline constexpr std::string_view server_info_path = "server/info";

// Reads a whole reply body: one value read by the record reader (an object, members in any order
// and unknown members skipped, or an array of exactly four strings), then only whitespace. On
// refusal, says why and where.
std::expected<ServerInfo, std::string> parse_server_info(std::string_view body);

}  // namespace morvane
