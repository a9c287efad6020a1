#pragma once
// The script that hands a native event to the page's listeners, whatever view runs it.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morvane::shell {

using Json = nlohmann::json;

// The name and payload become JSON literals, non-ASCII escaped, so no payload can end the call
// early.
std::string event_script(std::string_view event, const Json& payload);

}  // namespace morvane::shell
