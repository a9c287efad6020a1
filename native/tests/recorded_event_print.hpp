#pragma once
// Recorded events shown readably in test failures.
#include <ostream>

#include "fake_app_handle.hpp"

namespace morvane::testing {

inline void PrintTo(const RecordedEvent& event, std::ostream* out) {
    *out << "{" << event.window << ", " << event.name << ", " << event.payload.dump() << "}";
}

}  // namespace morvane::testing
