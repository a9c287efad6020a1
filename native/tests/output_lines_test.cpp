#include "process/output_lines.hpp"

#include <gtest/gtest.h>

#include "process/client_check.hpp"

namespace morvane {
namespace {

std::vector<std::string> lines_of(const std::vector<std::string>& chunks,
                                  std::size_t max_piece = max_held_line_bytes) {
    std::vector<std::string> lines;
    LineSplitter splitter([&](std::string_view line) { lines.emplace_back(line); }, max_piece);
    for (const std::string& chunk : chunks) splitter.feed(chunk);
    splitter.finish();
    return lines;
}

TEST(LineSplitterTest, CutsAtLineFeedsAcrossChunks) {
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {{}, {}},
        {{""}, {}},
        {{"a\nb\n"}, {"a", "b"}},
        {{"a\nb"}, {"a", "b"}},                      // text after the last line feed
        {{"\n"}, {""}},                              // an empty line
        {{"\r\n"}, {""}},
        {{"a\r\nb\r\n"}, {"a", "b"}},
        {{"a\r\r\n"}, {"a\r"}},                      // one carriage return goes, not two
        {{"a\rb\n"}, {"a\rb"}},                      // inside a line it stays
        {{"tail\r"}, {"tail\r"}},                    // no line feed: the last line is kept whole
        {{"ab", "c\r", "\nd"}, {"abc", "d"}},        // a line and its CRLF split over reads
        {{"x", "", "y\n", "\n"}, {"xy", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(lines_of(c.chunks), c.lines);
}

// A line longer than the limit goes out in pieces of at most the limit; nothing is lost.
TEST(LineSplitterTest, CutsALongLineIntoPiecesOfTheLimit) {
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases{
        {{"12345678\n"}, {"12345678"}},                          // exactly the limit
        {{"123456789\n"}, {"12345678", "9"}},
        {{"12345678\r\n"}, {"12345678"}},                        // its CR still goes
        {{"12345678\r", "\n"}, {"12345678"}},                    // also with the LF in the next read
        {{"1234", "5678", "9abc", "defg", "h\n"}, {"12345678", "9abcdefg", "h"}},
        {{"1234567890abcdefghij"}, {"12345678", "90abcdef", "ghij"}},  // no line feed at all
        {{"1234567\xC3\xA9x\n"}, {"1234567", "\xC3\xA9x"}},       // not inside a character
        {{"12345\xF0\x9F\x98\x80z\n"}, {"12345", "\xF0\x9F\x98\x80z"}},
        {{"\x80\x80\x80\x80\x80\x80\x80\x80\x80\n"}, {"\x80\x80\x80\x80\x80\x80\x80\x80", "\x80"}},
        {{"1234567\r\rab\n"}, {"1234567\r", "\rab"}},           // CRs inside the line stay
        {{"short\n123456789abcdefgh"}, {"short", "12345678", "9abcdefgh"}},
    };
    for (const Case& c : cases) EXPECT_EQ(lines_of(c.chunks, 8), c.pieces) << c.chunks.front();
}

TEST(LineSplitterTest, HoldsAboutOnePieceOfALineWithoutAnEnd) {
    std::size_t pieces = 0;
    std::size_t largest = 0;
    LineSplitter splitter([&](std::string_view piece) {
        ++pieces;
        largest = std::max(largest, piece.size());
    });
    const std::string chunk(64 * 1024, 'x');
    for (int i = 0; i < 64; ++i) splitter.feed(chunk);  // 4 MiB of one line
    EXPECT_EQ(pieces, 63u);
    EXPECT_EQ(largest, max_held_line_bytes);
    splitter.feed("\n");
    EXPECT_EQ(pieces, 64u);
}

TEST(ClientListingTest, FindsTheImageNameCaseSensitively) {
    struct Case {
        std::string listing;
        bool names_client;
    };
    const std::vector<Case> cases{
        {"", false},
        {"systemd\nbash\nps\n", false},
        {"bash\nClassicUO.exe\nps\n", true},
        {"classicuo.exe\nCLASSICUO.EXE\n", false},
        {"ClassicUO.ex\n", false},
        {"\xFF\xFE" "ClassicUO.exe\x80\n", true},   // bytes around it that are not UTF-8
        {"Classic\xC3UO.exe\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(listing_names_client(c.listing), c.names_client) << c.listing;
}

// This platform's stand-in for tasklist: "ps -e -o stat=,exe=", state letters and the whole path.
TEST(ClientListingTest, AProcessTableNamesTheClientByItsWholeNameAndNoZombie) {
    struct Case {
        std::string table;
        bool names_client;
    };
    const std::vector<Case> cases{
        {"", false},
        {"Ss   /usr/lib/systemd/systemd\nS    /usr/bin/bash\nR    /usr/bin/ps\n", false},
        {"S    /usr/bin/bash\nSl   /games/ClassicUO/ClassicUO.exe\n", true},
        {"Sl   /home/p/.local/share/MorvaneLauncher/Ultima Online - Morvane/ClassicUO/ClassicUO.exe\n", true},
        {"S    /games/XClassicUO.exe\n", false},
        {"S    /games/ClassicUO.exe.old\n", false},
        {"S    /games/ClassicUO.exe-with-a-name-longer-than-the-kernel-keeps\n", false},
        {"S    /games/classicuo.exe\n", false},                          // letter case counts
        {"S    /games/ClassicUO.exe/inner\n", false},
        {"Z    -\n", false},                                              // a zombie has no path
        {"Z+   /games/ClassicUO.exe\n", false},
        {"X    /games/ClassicUO.exe\n", false},
        {"I<   -\nS    -\n", false},                                      // kernel threads, others' processes
        {"Sl   /games/ClassicUO/ClassicUO.exe (deleted)\n", true},        // replaced by an update while it runs
        {"  D  /games/ClassicUO.exe", true},                               // no line feed after the last line
        {"S    ClassicUO.exe\n", true},
        {"S\n/games/ClassicUO.exe\n", false},                             // no path on the state's line
        {"S    /g/\xFF\xFE/ClassicUO.exe\n", true},                        // bytes that are not UTF-8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(process_table_names_running(c.table, "ClassicUO.exe"), c.names_client) << c.table;
    }
}

TEST(ClientCheckTest, AProcessListThatCannotStartIsAFailure) {
    auto result = check_client_process_with({"morvane-no-such-process-lister", {}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "failed to execute process: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace morvane
