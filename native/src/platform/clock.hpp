#pragma once
// The local calendar time, by this platform's time-zone rules.
#include <ctime>

namespace morvane::platform {

std::tm local_time(std::time_t moment);

}  // namespace morvane::platform
