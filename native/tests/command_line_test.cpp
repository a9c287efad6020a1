/*
 * Checks the Windows command line built for the client. quote_argument wraps and escapes one item,
 * and build_command_line quotes the program path, joins the items, and refuses any NUL byte.
 * split_like_windows parses the line again by the rules of the Windows start-up code, so the
 * round-trip test can require every item back unchanged, including empty, blank-only and
 * backslash-heavy ones.
 */
#include "platform/windows/command_line.hpp"

#include <gtest/gtest.h>

namespace morvane::platform::windows {
namespace {

// How a Windows program's standard start-up code splits its command line (the rules of
// CommandLineToArgvW for the items after the program name).
std::vector<std::string> split_like_windows(std::string_view line) {
    // The parse walks the line once with i, and each item is built character by character while
    // tracking whether it is inside quotes.
    std::vector<std::string> items;
    std::size_t i = 0;
    // The program name: up to the closing quote, no escapes.
    if (line.starts_with('"')) {
        // A quoted program name ends at the next quote, and its backslashes are not escapes, so a
        // path's backslashes pass through as they are.
        i = line.find('"', 1) + 1;
    } else {
        // An unquoted program name ends at the first space or tab.
        i = line.find_first_of(" \t");
    }
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Blanks after the last item end the parse without adding an empty item.
        if (i >= line.size()) return items;
        std::string item;
        bool quoted = false;
        // Blanks end an item only outside quotes, so "a b" in quotes stays one item.
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            std::size_t backslashes = 0;
            // Backslashes are counted first because their meaning depends on what follows them:
            // before a quote they are halved, and anywhere else they are kept as they are.
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                // Three backslashes and a quote give one backslash and a literal quote (3 / 2 = 1,
                // odd); two backslashes and a quote give one backslash and switch the quoting.
                item.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    item += '"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    // A doubled quote inside quotes gives one literal quote, and both quote
                    // characters are consumed.
                    item += '"';  // "" inside quotes
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                item.append(backslashes, '\\');
                // A blank that ends the item is left for the outer loop to skip, not copied.
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) item += line[i++];
            }
        }
        // The item is pushed even when empty, so "" on the line gives back an empty string.
        items.push_back(item);
    }
}

// An item is quoted only when it is empty or holds a space or tab. Backslashes are doubled only
// before a quote, and that includes the closing quote added by quoting: the single trailing
// backslash of "C:\My Games\" becomes two, while the unquoted "C:\Games\" keeps one.
TEST(QuoteArgumentTest, WritesEachItemByTheWindowsConvention) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", R"("")"},
        {"2593", "2593"},
        {"-uopath", "-uopath"},
        {"a b", R"("a b")"},
        {"a\tb", "\"a\tb\""},
        {R"(a"b)", R"(a\"b)"},
        {R"(")", R"(\")"},
        {R"(a\"b)", R"(a\\\"b)"},
        {R"(a\\b)", R"(a\\b)"},
        {R"(C:\Games\)", R"(C:\Games\)"},
        {R"(C:\My Games\)", R"("C:\My Games\\")"},
        {R"(C:\My Games\\)", R"("C:\My Games\\\\")"},
        {R"(say "hi" now)", R"("say \"hi\" now")"},
        {R"(C:\Users\Gracz\AppData\Roaming\MorvaneLauncher\Ultima Online - Morvane/ClassicUO\..)",
         R"("C:\Users\Gracz\AppData\Roaming\MorvaneLauncher\Ultima Online - Morvane/ClassicUO\..")"},
    };
    for (const auto& [item, written] : cases) EXPECT_EQ(quote_argument(item), written) << item;
}

TEST(BuildCommandLineTest, QuotesTheProgramAndGivesEveryItemBack) {
    // The program path holds spaces, so it must come out in quotes.
    const std::string program = R"(C:\Users\Gracz\AppData\Roaming\MorvaneLauncher\Ultima Online - Morvane/ClassicUO\ClassicUO.exe)";
    // The items cover an empty value, trailing backslashes with and without a trailing space,
    // embedded quotes, and a lone tab, space and backslash, each of which must survive the round
    // trip exactly.
    const std::vector<std::string> args{
        "-uopath", R"(C:\x\Ultima Online - Morvane/ClassicUO\..)", "-ip", "", "-port", "2593",
        "-secret", "MjNyBE0nDF6mSg==", R"(trailing\)", R"(spaced trailing\\ )", R"(q"uo"te)",
        R"(\\"\\)", "\t", " ", R"(\)", "-plugins"};
    auto line = build_command_line(program, args);
    ASSERT_TRUE(line) << line.error();
    EXPECT_TRUE(line->starts_with("\"" + program + "\" -uopath \"")) << *line;
    EXPECT_NE(line->find(R"( -ip "" -port 2593 )"), std::string::npos) << *line;
    // Parsing the built line must give back the same items in the same order.
    EXPECT_EQ(split_like_windows(*line), args) << *line;
}

TEST(BuildCommandLineTest, RefusesANulCharacter) {
    // The NUL is tested both inside an item and as a whole item; both are refused with one fixed
    // text.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{std::string("a\0b", 3)}, std::vector<std::string>{"ok", std::string(1, '\0')}}) {
        auto line = build_command_line("C:\\ClassicUO.exe", args);
        ASSERT_FALSE(line);
        EXPECT_EQ(line.error(), "nul byte found in provided data");
    }
    // A NUL inside the program path is refused too; the explicit length 9 keeps ".exe" after it in
    // the string.
    EXPECT_FALSE(build_command_line(std::string("C:\\a\0.exe", 9), {}));
}

}  // namespace
}  // namespace morvane::platform::windows
