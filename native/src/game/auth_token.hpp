#pragma once
// The client's authentication token: "seconds:nonce:signature", signed with a key shared with the
// shard's login side. Neither the token nor the key is ever printed, logged or stored.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace morvane {

inline constexpr std::string_view auth_token_variable = "CUO_AUTH_TOKEN";
inline constexpr std::string_view time_went_backwards_text = "Time went backwards";
inline constexpr std::string_view random_source_failed_text =
    "Failed to read the system's random source";

using AuthKeyInput = std::array<unsigned char, 32>;
using Nonce = std::array<unsigned char, 16>;

// The compiled-in key input of this deployment.
const AuthKeyInput& auth_key_input();

// Whole seconds since the Unix epoch; a moment before it is refused.
std::expected<std::uint64_t, std::string> unix_seconds(std::chrono::system_clock::time_point now);

// A random version-4 UUID from the system's cryptographic random source.
std::expected<Nonce, std::string> random_uuid_v4();

// The token for a given moment, nonce and key input; HMAC-SHA256 keyed with SHA-256(key_input).
std::string make_auth_token(std::uint64_t seconds, const Nonce& nonce, const AuthKeyInput& key_input);

// A fresh token for now with a new nonce and the compiled-in key.
std::expected<std::string, std::string> build_auth_token();

}  // namespace morvane
