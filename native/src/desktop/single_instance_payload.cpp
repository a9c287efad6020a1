/*
 * Converts a second start's arguments and working folder to and from a compact JSON object.
 * Writing makes every string valid UTF-8 first. Reading accepts only an object with exactly the
 * members "args" (all strings) and "cwd" (a string).
 */
#include "desktop/single_instance_payload.hpp"

#include "text/utf8.hpp"

namespace morvane {

Json single_instance_payload_json(const SingleInstancePayload& payload) {
    Json args = Json::array();
    for (const auto& arg : payload.args) args.push_back(to_valid_utf8(arg));
    // An object's members come out in name order, which is the required "args", "cwd".
    return Json{{"args", std::move(args)}, {"cwd", to_valid_utf8(payload.cwd)}};
}

std::string serialize_single_instance_payload(const SingleInstancePayload& payload) {
    return single_instance_payload_json(payload).dump();
}

std::optional<SingleInstancePayload> parse_single_instance_payload(std::string_view text) {
    // With exceptions off, bad text yields a discarded value rather than a throw, and is_object
    // rejects it.
    const Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    // Size 2, together with both lookups succeeding, rules out any extra member.
    if (!json.is_object() || json.size() != 2) return std::nullopt;
    const auto args = json.find("args");
    const auto cwd = json.find("cwd");
    if (args == json.end() || !args->is_array() || cwd == json.end() || !cwd->is_string()) {
        return std::nullopt;
    }
    SingleInstancePayload payload;
    for (const Json& arg : *args) {
        // One non-string element rejects the whole payload; it is not skipped.
        if (!arg.is_string()) return std::nullopt;
        payload.args.push_back(arg.get<std::string>());
    }
    payload.cwd = cwd->get<std::string>();
    return payload;
}

}  // namespace morvane
