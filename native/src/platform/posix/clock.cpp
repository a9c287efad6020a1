/*
 * Converts a moment to local calendar time with the reentrant localtime_r.
 */
#include "platform/clock.hpp"

namespace morvane::platform {

std::tm local_time(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

}  // namespace morvane::platform
