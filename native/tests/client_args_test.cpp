/*
 * Checks the argument list built for the game client. For every choice of server (live or test)
 * and of the assistant plugin, the list holds flag and value pairs in a fixed order: the daily
 * secret is always there, and the plugin path comes last only when the assistant is chosen. It
 * also checks the daily value as Base64 of a local date, the plugin path under the client folder,
 * and the removal of an extended-length prefix from Windows paths. build_client_args_with takes
 * the daily value as an argument so lists can be compared exactly, while build_client_args uses
 * today's value.
 */
#include "game/client_args.hpp"

#include <gtest/gtest.h>

namespace morvane {
namespace {

const std::string client_folder = "/home/gracz/.local/share/MorvaneLauncher/Ultima Online - Morvane/ClassicUO";
// The live address and port come first, then the test ones; the cases below expect the first pair
// when test_server is false and the second when it is true.
const ServerInfo servers{"live.example", "2593", "test.example", "2594"};

// Only the calendar and clock fields are set and the rest stay zero; tm_year counts from 1900 and
// tm_mon from 0, so date(2024, 5, 17) stores 124 and 4, and the hour defaults to noon, well inside
// the day.
std::tm date(int year, int month, int day, int hour = 12, int minute = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
}

// count is the expected list length: 11 items without the assistant, and 12 with it, because the
// plugin path is appended after "-plugins".
struct ArgsCase {
    std::string name;
    bool test_server;
    bool razor;
    std::string address;
    std::string port;
    std::size_t count;
};

// Gives gtest the case's name in failure messages instead of a byte dump of the struct.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class ClientArgsTest : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ClientArgsTest, ListsTheItemsInOrder) {
    const ArgsCase& c = GetParam();
    // The secret is passed in so that the expected list can name it; "-plugins" stays in the list
    // even when no path follows it.
    const auto args = build_client_args_with(client_folder, servers, c.test_server, c.razor, "DAILY");
    ASSERT_EQ(args.size(), c.count);
    // EXPECT_EQ compares the vectors item by item, so a swapped pair fails; "/.." is appended to
    // the folder as text and is not resolved.
    std::vector<std::string> expected{
        "-uopath", client_folder + "/..", "-ip", c.address, "-port", c.port,
        "-language", "POL", "-secret", "DAILY", "-plugins"};
    if (c.razor) expected.push_back(client_folder + "/Data/Plugins/RazorEnhanced/RazorEnhanced.exe");
    EXPECT_EQ(args, expected);
}

// The lambda names each instance after its case, so a failure reads as, for example,
// Choices/ClientArgsTest.ListsTheItemsInOrder/TestAlone.
INSTANTIATE_TEST_SUITE_P(
    Choices, ClientArgsTest,
    ::testing::Values(ArgsCase{"LiveWithAssistant", false, true, "live.example", "2593", 12},
                      ArgsCase{"LiveAlone", false, false, "live.example", "2593", 11},
                      ArgsCase{"TestWithAssistant", true, true, "test.example", "2594", 12},
                      ArgsCase{"TestAlone", true, false, "test.example", "2594", 11}),
    [](const auto& info) { return info.param.name; });

TEST(ClientArgsTest, EmptyAddressStaysAnEmptyItem) {
    // An empty address and port still take their slots at indices 3 and 5, so the list keeps 11
    // items and each flag stays next to its value.
    const auto args =
        build_client_args_with(client_folder, ServerInfo{"", "", "t", "1"}, false, false, "D");
    ASSERT_EQ(args.size(), 11u);
    EXPECT_EQ(args[3], "");
    EXPECT_EQ(args[5], "");
}

TEST(ClientArgsTest, FirstValueKeepsTheFolderTextAndTheDots) {
    // A folder formed from the game folder keeps its "/" after the game folder's name.
    const std::string folder = "/data/Ultima Online - Morvane/ClassicUO";
    const auto args = build_client_args_with(folder, servers, false, false, "D");
    // Index 1 is the value after -uopath.
    EXPECT_EQ(args[1], "/data/Ultima Online - Morvane/ClassicUO/..");
}

TEST(ClientArgsTest, TodaysArgumentsCarryTodaysDailyValue) {
    // The daily value follows the local date at the moment of the call, so taking the time before
    // and after lets either date pass if midnight falls in between.
    const std::time_t now = std::time(nullptr);
    std::tm before{};
    localtime_r(&now, &before);
    const auto args = build_client_args(client_folder, servers, false, false);
    const std::time_t later = std::time(nullptr);
    std::tm after{};
    localtime_r(&later, &after);
    ASSERT_EQ(args.size(), 11u);
    // Index 9 is the value after -secret.
    EXPECT_TRUE(args[9] == daily_value(before) || args[9] == daily_value(after)) << args[9];
}

TEST(DailyValueTest, IsTheBase64OfTheLocalDate) {
    struct Case {
        std::tm date;
        std::string value;
    };
    // Noon and 23:59 on the same day must give one value, while one minute past the next midnight
    // must give another: only the date counts, not the time.
    const std::vector<Case> cases{
        {date(2024, 5, 17), "MjAyNC0wNS0xNw=="},         // 2024-05-17
        {date(2024, 5, 18, 0, 1), "MjAyNC0wNS0xOA=="},   // one minute after midnight: the new day
        {date(2024, 5, 17, 23, 59), "MjAyNC0wNS0xNw=="},
        {date(1999, 12, 31), "MTk5OS0xMi0zMQ=="},
        {date(2030, 1, 2), "MjAzMC0wMS0wMg=="},          // zero-filled month and day
    };
    for (const Case& c : cases) {
        const std::string value = daily_value(c.date);
        EXPECT_EQ(value, c.value);
        // A date with a four-digit year and a zero-filled month and day is 10 characters; Base64
        // turns 9 of them into 12 characters and the last one into 2 characters plus "==", 16 in
        // all.
        EXPECT_EQ(value.size(), 16u);
        EXPECT_TRUE(value.ends_with("=="));
    }
}

TEST(PluginPathTest, EndsWithTheAssistantsFoldersAndFile) {
    // The fixed subfolders and the executable are joined to the folder with "/".
    EXPECT_EQ(plugin_path("/games/ClassicUO"),
              "/games/ClassicUO/Data/Plugins/RazorEnhanced/RazorEnhanced.exe");
}

TEST(PluginPathTest, LosesOnlyAnExtendedLengthPrefix) {
    // Only an exact four-character prefix at the start is removed: a UNC path, a prefix without
    // its last backslash, and the same text further along all stay as they are, and the bare
    // prefix becomes an empty string.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"(\\?\C:\Games\ClassicUO\Data)", R"(C:\Games\ClassicUO\Data)"},
        {R"(\\?\)", ""},
        {R"(\\server\share\ClassicUO)", R"(\\server\share\ClassicUO)"},
        {R"(\\?C:\x)", R"(\\?C:\x)"},
        {R"(C:\\?\x)", R"(C:\\?\x)"},
        {"/games/ClassicUO", "/games/ClassicUO"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(strip_extended_length_prefix(path), expected) << path;
}

}  // namespace
}  // namespace morvane
