/*
 * Tests the Windows path and text helpers: join_path puts a backslash between a base and a name
 * only when the base does not already end in either separator, and the UTF-16 and UTF-8
 * conversions carry valid text unchanged while turning malformed units into U+FFFD.
 */
#include <gtest/gtest.h>

#include "platform/windows/path_rules.hpp"
#include "platform/windows/wide_text.hpp"

namespace morvane::platform::windows {
namespace {

TEST(WindowsJoinPathTest, InsertsABackslashUnlessTheFirstTextEndsWithASeparator) {
    struct Case {
        std::string_view base, name, joined;
    };
    // An empty base adds no separator, so "x" stays "x"; a name's own trailing slash is kept as
    // given.
    const Case cases[] = {
        {"C:\\Users\\a\\AppData\\Roaming", "MorvaneLauncher", "C:\\Users\\a\\AppData\\Roaming\\MorvaneLauncher"},
        {"C:\\Roaming\\MorvaneLauncher", "Ultima Online - Morvane/",
         "C:\\Roaming\\MorvaneLauncher\\Ultima Online - Morvane/"},
        {"C:\\game\\", "x", "C:\\game\\x"},
        {"C:\\game/", "ClassicUO/Data/art.mul", "C:\\game/ClassicUO/Data/art.mul"},
        {"", "x", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(join_path(c.base, c.name), c.joined) << c.base;
}

TEST(Utf16ToUtf8Test, UnpairedSurrogatesBecomeOneReplacementEach) {
    // R is the UTF-8 encoding of U+FFFD, the replacement character.
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::u16string wide;
        std::string text;
    };
    // A low surrogate before a high one forms no pair, so each unit is replaced alone, giving two
    // replacements.
    const Case cases[] = {
        {"plain", u"Art.MUL", "Art.MUL"},
        {"polish letter", u"\u0142", "\xC5\x82"},
        {"pair", u"\xD83C\xDFAE", "\xF0\x9F\x8E\xAE"},
        {"lone high", std::u16string{u'a', char16_t(0xD800), u'b'}, "a" + R + "b"},
        {"lone low", std::u16string{char16_t(0xDC00)}, R},
        {"high at the end", std::u16string{u'a', char16_t(0xDBFF)}, "a" + R},
        {"reversed pair", std::u16string{char16_t(0xDC00), char16_t(0xD800)}, R + R},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.wide), c.text) << c.what;
}

TEST(Utf8ToUtf16Test, RoundTripsValidText) {
    for (std::u16string wide : {std::u16string(u"Ultima Online - Morvane/"), std::u16string(u"\u0142\u00f3d\u017a"),
                                std::u16string(u"\xD83C\xDFAE x")}) {
        EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(wide)), wide);
    }
    // The invalid byte 0xFF becomes U+FFFD, and the valid "a" before it stays.
    EXPECT_EQ(utf8_to_utf16("a\xFF"), (std::u16string{u'a', char16_t(0xFFFD)}));
}

}  // namespace
}  // namespace morvane::platform::windows
