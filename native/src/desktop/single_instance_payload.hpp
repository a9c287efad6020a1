#pragma once
// What a second start of the launcher hands over to the running copy: its arguments and working
// folder, in the JSON form that travels to the running copy and goes out with "single-instance".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvane {

using Json = nlohmann::json;

struct SingleInstancePayload {
    std::vector<std::string> args;  // the second start's program first, then its arguments
    std::string cwd;
    bool operator==(const SingleInstancePayload&) const = default;
};

// Compact JSON, "args" first and "cwd" second. Bytes that are no UTF-8 become U+FFFD.
std::string serialize_single_instance_payload(const SingleInstancePayload& payload);
// The reverse, for the receiving side of the hand-over; nothing for anything but that form.
std::optional<SingleInstancePayload> parse_single_instance_payload(std::string_view text);

// The same form as a JSON value, the payload of the event "single-instance".
Json single_instance_payload_json(const SingleInstancePayload& payload);

}  // namespace morvane
