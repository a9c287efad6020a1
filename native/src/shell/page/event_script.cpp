/*
 * Builds a guarded call to the page's global event hook: when the hook is undefined, the && stops
 * and the script does nothing.
 */
#include "shell/page/event_script.hpp"

#include <fmt/format.h>

namespace morvane::shell {

namespace {

std::string as_script_literal(const Json& value) {
    // Compact output; invalid UTF-8 is replaced rather than thrown on.
    return value.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

}  // namespace

std::string event_script(std::string_view event, const Json& payload) {
    return fmt::format("window.__MORVANE_EVENT__&&window.__MORVANE_EVENT__({},{});",
                       as_script_literal(Json(std::string(event))), as_script_literal(payload));
}

}  // namespace morvane::shell
