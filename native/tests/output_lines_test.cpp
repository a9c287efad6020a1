#include "process/output_lines.hpp"

#include <gtest/gtest.h>

#include "process/client_check.hpp"

namespace morvane {
namespace {

std::vector<std::string> lines_of(const std::vector<std::string>& chunks) {
    std::vector<std::string> lines;
    LineSplitter splitter([&](std::string_view line) { lines.emplace_back(line); });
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

TEST(ClientCheckTest, AProcessListThatCannotStartIsAFailure) {
    auto result = check_client_process_with({"morvane-no-such-process-lister", {}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "failed to execute process: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace morvane
