#include "text/utf8.hpp"

#include <gtest/gtest.h>

namespace morvane {
namespace {

struct Utf8Case {
    const char* what;
    std::string bytes;
    std::string text;
};

// U+FFFD for readability in the table.
const std::string R = "\xEF\xBF\xBD";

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

}  // namespace
}  // namespace morvane
