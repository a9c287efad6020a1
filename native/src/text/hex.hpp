#pragma once
// Bytes as hexadecimal text (digests, token parts).
#include <span>
#include <string>

namespace morvane {

// Two lowercase hexadecimal digits a byte, high half first.
std::string lowercase_hex(std::span<const unsigned char> bytes);

}  // namespace morvane
