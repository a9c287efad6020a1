/*
 * Converts between UTF-16 and UTF-8 one code point at a time, encoding through append_utf8 and
 * decoding through decode_utf8_at.
 */
#include "platform/windows/wide_text.hpp"

#include "text/utf8.hpp"

namespace morvane::platform::windows {

namespace {

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            // A surrogate pair combines; for example, D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            // A high surrogate at the end, or followed by a non-low unit, lands here too.
            append_utf8(out, replacement_code_point);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Character character = decode_utf8_at(text, i);
        const char32_t c = character.code_point;
        i += character.length;
        // A code point beyond the BMP splits into a pair; for example, 0x1F600 - 0x10000 = 0xF600
        // gives high 0xD800 + 0x3D and low 0xDC00 + 0x200.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

}  // namespace morvane::platform::windows
