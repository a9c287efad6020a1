/*
 * Decodes UTF-8 strictly and writes code points back out. classify gives each lead byte its
 * sequence length and the allowed range of its second byte. decode_utf8_at builds on classify, and
 * is_valid_utf8 and to_valid_utf8 both walk the text through decode_utf8_at, stepping by each
 * character's length. utf8_cut_before only looks for continuation bytes.
 */
#include "text/utf8.hpp"

#include <cstdint>

namespace morvane {

namespace {

// The range applies to the second byte only; any later byte must be a plain continuation byte,
// 0x80 to 0xBF.
struct LeadByte {
    std::size_t length;  // 0: the byte cannot begin a sequence
    std::uint8_t second_low;
    std::uint8_t second_high;
};

// The well-formed sequences: the lead byte fixes the length and the range of the second byte,
// which keeps out overlong forms, surrogates and values above U+10FFFF.
LeadByte classify(std::uint8_t lead) {
    // 0x80 to 0xC1 begin nothing: bare continuation bytes, plus 0xC0 and 0xC1, which could only
    // begin overlong two-byte forms.
    if (lead < 0x80) return {1, 0, 0};
    if (lead < 0xC2) return {0, 0, 0};
    if (lead < 0xE0) return {2, 0x80, 0xBF};
    // The narrowed second-byte ranges work as follows. After 0xE0 a second byte below 0xA0 would
    // be overlong. After 0xED one above 0x9F would encode a surrogate. After 0xF0 one below 0x90
    // would be overlong. After 0xF4 one above 0x8F would exceed U+10FFFF. Lead bytes of 0xF5 and
    // up are refused.
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead < 0xF0) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead < 0xF4) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

bool is_continuation_byte(char byte) { return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80; }

}  // namespace

// The caller must keep at below bytes.size(), since bytes[at] is read unchecked.
Utf8Character decode_utf8_at(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<std::uint8_t>(bytes[at]);
    const LeadByte kind = classify(lead);
    if (kind.length == 1) return {lead, 1, true};
    if (kind.length == 0) return {replacement_code_point, 1, false};
    // The lead byte's own bits: 5 of a two-byte form, 4 of a three-byte one, 3 of a four-byte one.
    char32_t code_point = lead & (0x7Fu >> kind.length);
    // Count how many bytes of the sequence are well-formed; a break ends the maximal subpart.
    std::size_t good = 1;
    // Stopping at the end of the bytes makes a cut-off sequence ill-formed with the bytes it has.
    // For example, a trailing "\xE2\x82" reads as one U+FFFD of length 2.
    while (good < kind.length && at + good < bytes.size()) {
        const auto byte = static_cast<std::uint8_t>(bytes[at + good]);
        const std::uint8_t low = good == 1 ? kind.second_low : 0x80;
        const std::uint8_t high = good == 1 ? kind.second_high : 0xBF;
        // A byte out of range is not taken into the character. So "\xE0\x80" gives U+FFFD of
        // length 1, and the 0x80 is then read by itself as a second U+FFFD.
        if (byte < low || byte > high) break;
        code_point = (code_point << 6) | (byte & 0x3Fu);
        ++good;
    }
    if (good == kind.length) return {code_point, good, true};
    return {replacement_code_point, good, false};
}

// Each byte is masked before the cast, so truncating to char loses nothing. For example, U+20AC is
// written as E2 82 AC.
void append_utf8(std::string& out, char32_t code_point) {
    if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
        code_point = replacement_code_point;
    }
    const auto put = [&](char32_t bits) { out += static_cast<char>(bits); };
    if (code_point < 0x80) {
        put(code_point);
    } else if (code_point < 0x800) {
        put(0xC0 | (code_point >> 6));
        put(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        put(0xE0 | (code_point >> 12));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    } else {
        put(0xF0 | (code_point >> 18));
        put(0x80 | ((code_point >> 12) & 0x3F));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    }
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Character character = decode_utf8_at(bytes, i);
        if (!character.well_formed) return false;
        i += character.length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Character character = decode_utf8_at(bytes, i);
        if (character.well_formed) {
            // Well-formed characters are copied from the input bytes rather than re-encoded.
            text.append(bytes.substr(i, character.length));
        } else {
            text += replacement_character;
        }
        i += character.length;
    }
    return text;
}

// Steps back over at most three continuation bytes and never below index 1, so the result is
// always at least 1. For "aé" (61 C3 A9) with limit 2, the cut is 1. When the walk ends still on a
// continuation byte, such as inside a four-byte character at index 0, the limit itself is
// returned. text[limit] is in range because the text is longer than limit.
std::size_t utf8_cut_before(std::string_view text, std::size_t limit) {
    std::size_t end = limit;
    for (int back = 0; back < 3 && end > 1 && is_continuation_byte(text[end]); ++back) --end;
    return is_continuation_byte(text[end]) ? limit : end;
}

}  // namespace morvane
