#pragma once
// UTF-8: reading characters from bytes from outside (file names, archive entry names, command
// lines), writing code points, checking and mending text, and cutting it between characters.
#include <cstddef>
#include <string>
#include <string_view>

namespace morvane {

inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";  // U+FFFD
inline constexpr char32_t replacement_code_point = 0xFFFD;

// One character read from bytes.
struct Utf8Character {
    char32_t code_point;  // U+FFFD where the bytes are ill-formed
    std::size_t length;   // the bytes it takes, at least one
    bool well_formed;
};

// The character that begins at `bytes[at]` (`at` within the bytes). An ill-formed sequence reads
// as one U+FFFD that takes its maximal subpart, as Unicode recommends: the lead byte and the
// continuation bytes that still fit it, or the lone byte that begins no sequence.
Utf8Character decode_utf8_at(std::string_view bytes, std::size_t at);

// The code point in UTF-8. One that is no Unicode scalar value (a surrogate, above U+10FFFF) is
// written as U+FFFD, so the text stays valid.
void append_utf8(std::string& out, char32_t code_point);

bool is_valid_utf8(std::string_view bytes);

// The C0 controls, DEL and the C1 controls (U+0080 to U+009F).
constexpr bool is_control_code_point(char32_t code_point) {
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

// The bytes unchanged where they are valid UTF-8; each ill-formed sequence (each maximal subpart)
// becomes one U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Where to cut `text` (longer than `limit`, which is at least 1) so the piece before holds at most
// `limit` bytes: before the UTF-8 character that the limit falls into; at the limit itself when the
// bytes there are no such character.
std::size_t utf8_cut_before(std::string_view text, std::size_t limit);

}  // namespace morvane
