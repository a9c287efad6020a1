// The strict reader of the shard's server-address record, on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/server_info.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto info = morvane::parse_server_info(body);
    // A refusal always says why.
    if (!info && info.error().empty()) __builtin_trap();
    return 0;
}
