#pragma once
// HTTP status codes: which succeed, and how a status is shown in error texts.
#include <string>
#include <string_view>

namespace morvane {

// A status from 200 to 299.
constexpr bool is_success(long status) { return status >= 200 && status <= 299; }

// The standard reason phrase of an HTTP status ("Not Found" for 404); empty for a code without one.
std::string_view http_reason_phrase(int status);

// The status as its code, a blank and its reason phrase ("404 Not Found"). A code without a
// standard phrase shows `missing_phrase` in its place, or stands alone when that is empty.
std::string http_status_text(long status, std::string_view missing_phrase = {});

}  // namespace morvane
