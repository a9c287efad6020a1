/*
 * Table tests for the UTF-8 helpers: repairing text, decoding one character at an offset, encoding
 * a code point, validating, and finding a cut point. Ill-formed input is counted by maximal
 * subpart. A truncated but otherwise valid prefix is one replacement, while a byte that cannot
 * start or continue any valid sequence is a replacement on its own. Each table row carries a
 * description that is streamed into the failure message, so a failing row names itself.
 */
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>

namespace morvane {
namespace {

// bytes is the input given to to_valid_utf8, and text is the exact expected output.
struct Utf8Case {
    const char* what;
    std::string bytes;
    std::string text;
};

// U+FFFD for readability in the table.
const std::string R = "\xEF\xBF\xBD";

// In the encoded surrogate and above-U+10FFFF rows, the lead byte already rules out any valid
// continuation, so every byte is its own subpart: three bytes give three replacements. The
// truncated three-byte row gives one replacement because its two bytes were a valid beginning. NUL
// is valid and kept.
TEST(ToValidUtf8Test, KeepsValidTextAndReplacesEachIllFormedSequenceOnce) {
    const Utf8Case cases[] = {
        {"empty", "", ""},
        {"ascii", "Art.MUL", "Art.MUL"},
        {"two, three and four byte forms", "\xC5\x82\xE2\x82\xAC\xF0\x9F\x8E\xAE",
         "\xC5\x82\xE2\x82\xAC\xF0\x9F\x8E\xAE"},
        {"lone continuation byte", "a\x80" "b", "a" + R + "b"},
        {"two lone continuation bytes give two", "\x80\xBF", R + R},
        {"byte that never begins a sequence", "\xFF", R},
        {"overlong two-byte form, each byte alone", "\xC0\xAF", R + R},
        {"truncated three-byte form is one subpart", "\xE2\x82" "x", R + "x"},
        {"truncated at the end", "ok\xF0\x9F\x8E", "ok" + R},
        {"encoded surrogate", "\xED\xA0\x80", R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"latin-1 name", "caf\xE9.txt", "caf" + R + ".txt"},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.bytes), c.text) << c.what;
    }
}

// decode_utf8_at reads at byte offset at and reports how many bytes to skip. For ill-formed input,
// the code point is U+FFFD and the length is the maximal subpart. In the
// truncated-by-another-character row, the length is 2, so the next read lands on "x". well_formed
// is what tells a real U+FFFD in the text apart from a replacement.
TEST(DecodeUtf8Test, ReadsOneCharacterOrOneReplacementForTheMaximalSubpart) {
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t at;
        char32_t code_point;
        std::size_t length;
        bool well_formed;
    };
    const Case cases[] = {
        {"ascii", "a", 0, U'a', 1, true},
        {"nul", std::string("\0", 1), 0, 0, 1, true},
        {"two bytes", "\xC5\x82", 0, 0x142, 2, true},
        {"three bytes", "\xE2\x82\xAC", 0, 0x20AC, 3, true},
        {"four bytes", "\xF0\x9F\x8E\xAE", 0, 0x1F3AE, 4, true},
        {"the highest code point", "\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4, true},
        {"a U+FFFD in the text is well-formed", "\xEF\xBF\xBD", 0, 0xFFFD, 3, true},
        {"from the middle of the bytes", "a\xC5\x82", 1, 0x142, 2, true},
        {"lone continuation byte", "\x80" "a", 0, 0xFFFD, 1, false},
        {"overlong lead byte", "\xC0\xAF", 0, 0xFFFD, 1, false},
        {"overlong three-byte form", "\xE0\x80\x80", 0, 0xFFFD, 1, false},
        {"encoded surrogate", "\xED\xA0\x80", 0, 0xFFFD, 1, false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0xFFFD, 1, false},
        {"truncated by another character", "\xE2\x82" "x", 0, 0xFFFD, 2, false},
        {"truncated at the end", "\xF0\x9F\x8E", 0, 0xFFFD, 3, false},
        {"byte that never begins a sequence", "\xFF", 0, 0xFFFD, 1, false},
    };
    for (const auto& c : cases) {
        const Utf8Character character = decode_utf8_at(c.bytes, c.at);
        EXPECT_EQ(character.code_point, c.code_point) << c.what;
        EXPECT_EQ(character.length, c.length) << c.what;
        EXPECT_EQ(character.well_formed, c.well_formed) << c.what;
    }
}

// The rows sit at each boundary where the encoded length changes, and on both sides of the
// surrogate range. Surrogates and values above U+10FFFF are written as the replacement character.
TEST(EncodeUtf8Test, WritesEachScalarValueInItsShortestFormAndOthersAsReplacement) {
    struct Case {
        char32_t code_point;
        std::string bytes;
    };
    const Case cases[] = {
        {0x00, std::string("\0", 1)},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, R},
        {0xDFFF, R},
        {0x110000, R},
    };
    for (const auto& c : cases) {
        // Starting from "x" shows that append_utf8 appends and does not overwrite the string.
        std::string out = "x";
        append_utf8(out, c.code_point);
        // On failure the code point is printed in hex.
        EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<std::uint32_t>(c.code_point);
    }
}

// The replacement character itself is valid input. A single ill-formed sequence anywhere makes the
// whole string invalid.
TEST(IsValidUtf8Test, RefusesAnyIllFormedSequence) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"Art.MUL", true},
        {"za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xF0\x9F\x8E\xAE", true},
        {std::string("a\0b", 3), true},
        {"\xEF\xBF\xBD", true},
        {"caf\xE9", false},
        {"ok\xF0\x9F\x8E", false},
        {"\xED\xA0\x80", false},
        {"\xC0\xAF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

// Cutting before byte `limit`, and never inside a character that is there.
TEST(Utf8CutTest, CutsBeforeTheCharacterTheLimitFallsInto) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t limit;
        std::size_t cut;
    };
    // For "ab" followed by a three-byte character at bytes 2 to 4, limits 3 and 4 fall inside it
    // and cut at 2, while limit 5 is just after it. Stray continuation bytes belong to no
    // character, so the limit is kept as it is.
    const Case cases[] = {
        {"between ascii", "abcdef", 3, 3},
        {"before a character that begins at the limit", "abc\xE2\x82\xAC", 3, 3},
        {"inside a three-byte character", "ab\xE2\x82\xACx", 3, 2},
        {"at its last byte", "ab\xE2\x82\xACx", 4, 2},
        {"just after it", "ab\xE2\x82\xACx", 5, 5},
        {"inside a four-byte character", "a\xF0\x9F\x98\x80", 4, 1},
        {"continuation bytes of no character", "a\x80\x80\x80\x80\x80", 4, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_cut_before(c.text, c.limit), c.cut) << c.what;
}

}  // namespace
}  // namespace morvane
