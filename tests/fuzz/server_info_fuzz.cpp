// The strict reader of the shard's server-address record, on any bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/server_info.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto info = morvane::parse_server_info(body);
    // A refusal always says why, in plain ASCII: no byte of the body that need not be text reaches it.
    if (!info && info.error().empty()) __builtin_trap();
    const auto beyond_ascii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    if (!info && std::ranges::any_of(info.error(), beyond_ascii)) __builtin_trap();
    return 0;
}
