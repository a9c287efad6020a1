#include "text/utf8.hpp"

#include <cstdint>

namespace morvane {

namespace {

struct LeadByte {
    std::size_t length;  // 0: the byte cannot begin a sequence
    std::uint8_t second_low;
    std::uint8_t second_high;
};

// The well-formed sequences: the lead byte fixes the length and the range of the second byte,
// which keeps out overlong forms, surrogates and values above U+10FFFF.
LeadByte classify(std::uint8_t lead) {
    if (lead < 0x80) return {1, 0, 0};
    if (lead < 0xC2) return {0, 0, 0};
    if (lead < 0xE0) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead < 0xF0) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead < 0xF4) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        const LeadByte kind = classify(lead);
        if (kind.length == 1) {
            text += bytes[i++];
            continue;
        }
        if (kind.length == 0) {
            text += replacement_character;
            ++i;
            continue;
        }
        // Count how many bytes of the sequence are well-formed; a break ends the maximal subpart.
        std::size_t good = 1;
        while (good < kind.length && i + good < bytes.size()) {
            const auto byte = static_cast<std::uint8_t>(bytes[i + good]);
            const std::uint8_t low = good == 1 ? kind.second_low : 0x80;
            const std::uint8_t high = good == 1 ? kind.second_high : 0xBF;
            if (byte < low || byte > high) break;
            ++good;
        }
        if (good == kind.length) {
            text.append(bytes.substr(i, good));
        } else {
            text += replacement_character;
        }
        i += good;
    }
    return text;
}

}  // namespace morvane
