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

// This platform's stand-in for tasklist: the kernel's process table, each process's status line
// ("PID (NAME) STATE ...") and the path of its executable.
TEST(ClientListingTest, AProcessTableNamesTheClientByItsWholeNameAndNoZombie) {
    struct Case {
        std::string status;
        std::string executable;
        bool names_client;
    };
    const std::string home = "/home/p/.local/share/MorvaneLauncher/Ultima Online - Morvane/ClassicUO/";
    const std::vector<Case> cases{
        {"1 (systemd) S 0 1 1", "/usr/lib/systemd/systemd", false},
        {"4242 (ClassicUO.exe) S 1 4242", "/games/ClassicUO/ClassicUO.exe", true},
        {"4242 (ClassicUO.exe) S 1 4242", home + "ClassicUO.exe", true},
        {"4242 (ClassicUO.exe) R 1 4242", "/usr/lib/wine/wine64", true},             // under Wine: its loader
        {"4242 (ClassicUO.exe) S 1 4242", "/usr/bin/dash", true},                    // a script: its interpreter
        {"4242 (ClassicUO.exe) S 1 4242", "", true},                                 // another user's: no path
        {"4242 (ClassicUO.exe) D 1 4242", "/games/ClassicUO.exe", true},             // waiting on the disk
        {"4242 (ClassicUO.exe) S 1 4242", "/games/ClassicUO/ClassicUO.exe (deleted)", true},  // replaced by an update
        {"4242 (ClassicUO.exe) S 1 4242", "ClassicUO.exe", true},
        {"4242 (a) Z (b) S 1 4242", "/games/ClassicUO.exe", true},                   // a name holding ") Z ("
        {"4242 (x) S (ClassicUO.exe) Z 1 4242", "", false},                          // the state after the last ")"
        {"4242 (XClassicUO.exe) S 1", "/games/XClassicUO.exe", false},
        {"4242 (ClassicUO.exe.o) S 1", "/games/ClassicUO.exe.old", false},           // names cut at 15 bytes
        {"4242 (ClassicUO.exe-w) S 1", "/games/ClassicUO.exe-with-a-name-longer-than-the-kernel-keeps", false},
        {"4242 (classicuo.exe) S 1", "/games/classicuo.exe", false},                 // letter case counts
        {"4242 (CLASSICUO.EXE) S 1", "/usr/lib/wine/wine64", false},
        {"4242 (Classic UO.exe) S 1", "/games/Classic UO.exe", false},
        {"4242 ( ClassicUO.exe) S 1", "/usr/bin/dash", false},
        {"4242 (inner) S 1", "/games/ClassicUO.exe/inner", false},
        {"4242 (wine64) S 1", "/usr/lib/wine/wine64", false},
        {"4242 (ClassicUO.exe) Z 1 4242", "", false},                                // a zombie has exited
        {"4242 (ClassicUO.exe) Z 1 4242", "/games/ClassicUO.exe", false},
        {"4242 (ClassicUO.exe) X 1 4242", "/games/ClassicUO.exe", false},            // dead
        {"2 (kthreadd) S 0 0", "", false},
        {"4242 (kworker/0:1-events) I 2", "", false},
        {"4242 (\xFF\xFE) S 1", "/g/\xFF\xFE/ClassicUO.exe", true},                  // bytes that are not UTF-8
        {"4242 (ClassicUO.exe\xFF) S 1", "/usr/bin/dash", false},
        {"", "", false},                                                             // not a status line
        {"4242 ClassicUO.exe S 1", "/usr/bin/dash", false},
        {"4242 (ClassicUO.exe)", "/usr/bin/dash", false},
        {"4242 (ClassicUO.exe)S 1", "/usr/bin/dash", false},
        {"4242 )ClassicUO.exe( S 1", "/usr/bin/dash", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(process_names_running({c.status, c.executable}, "ClassicUO.exe"), c.names_client)
            << c.status << " | " << c.executable;
    }
}

TEST(ClientListingTest, ATableNamesTheClientWhenOneOfItsProcessesDoes) {
    using Table = std::vector<platform::ProcessTableEntry>;
    EXPECT_FALSE(process_table_names_running(Table{}, "ClassicUO.exe"));
    Table table{{"1 (systemd) S 0", "/usr/lib/systemd/systemd"}, {"7 (ClassicUO.exe) Z 1", ""},
                {"8 (bash) S 1", "/usr/bin/bash"}};
    EXPECT_FALSE(process_table_names_running(table, "ClassicUO.exe"));
    table.push_back({"9 (ClassicUO.exe) S 1", "/usr/lib/wine/wine64"});
    EXPECT_TRUE(process_table_names_running(table, "ClassicUO.exe"));
}

TEST(ClientCheckTest, AProcessListThatCannotStartIsAFailure) {
    auto result = check_client_process_with({"morvane-no-such-process-lister", {}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "failed to execute process: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace morvane
