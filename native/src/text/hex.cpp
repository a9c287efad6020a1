/*
 * Writes each byte as two lowercase hex digits, high nibble first: {0x0A, 0xFF} gives "0aff", and
 * an empty span gives an empty string.
 */
#include "text/hex.hpp"

namespace morvane {

std::string lowercase_hex(std::span<const unsigned char> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

}  // namespace morvane
