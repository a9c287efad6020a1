/*
 * Converts a time_t moment to local calendar time through localtime_s.
 */
#include "platform/clock.hpp"

namespace morvane::platform {

std::tm local_time(std::time_t moment) {
    std::tm local{};
    localtime_s(&local, &moment);
    return local;
}

}  // namespace morvane::platform
