/*
 * Tests the client log writer. format_log_line builds "[time] message\n". write_log_line appends
 * such lines to application.log in the working folder, but only while the global client_running
 * flag is true. log_message prints to standard output and also logs while the flag is set. The
 * fixture moves into a fresh temporary folder so the relative log path lands there, and restores
 * the folder and the flag afterwards. Failures to open or write are expected as text on standard
 * error, and concurrent writers must never split a line.
 */
#include "process/file_log.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "temp_dir.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// Runs the test in a fresh working folder with the launched-client flag as chosen; puts both back.
class FileLogTest : public ::testing::Test {
protected:
    // The working folder is process-wide, so the old one is saved for TearDown to return to.
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override {
        // client_running is global; resetting it lets every later test start with the flag false.
        client_running = false;
        fs::current_path(previous_);
    }

    static std::string read_log() {
        // Binary mode keeps line feeds exactly as written.
        std::ifstream in("application.log", std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    testing::TempDir dir_;
    fs::path previous_;
};

TEST(FormatLogLineTest, TimeInBracketsABlankTheMessageAndALineFeed) {
    EXPECT_EQ(format_log_line("2024-05-01 14:03:09", "abc"), "[2024-05-01 14:03:09] abc\n");
}

TEST_F(FileLogTest, FlagFalseWritesNothingAndPrintsNothing) {
    CaptureStdout();
    CaptureStderr();
    write_log_line("not logged");
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_FALSE(fs::exists("application.log"));

    CaptureStdout();
    log_message("printed only");
    EXPECT_EQ(GetCapturedStdout(), "printed only\n");
    EXPECT_FALSE(fs::exists("application.log"));
}

TEST_F(FileLogTest, ALineCarriesTheLocalTimeOfTheCall) {
    client_running = true;
    // Two time() readings bracket the stamp. The stamp has whole seconds only, so >= and <= accept
    // a line written within the same second.
    const std::time_t before = std::time(nullptr);
    write_log_line("abc");
    const std::time_t after = std::time(nullptr);

    const std::string log = read_log();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(log, match, std::regex(R"(\[(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})\] abc\n)")))
        << log;
    std::tm parsed{};
    std::istringstream(match[1].str()) >> std::get_time(&parsed, "%Y-%m-%d %H:%M:%S");
    // Setting -1 lets mktime work out daylight saving itself, so the local time maps back to the
    // right instant.
    parsed.tm_isdst = -1;
    const std::time_t logged = std::mktime(&parsed);
    EXPECT_GE(logged, before);
    EXPECT_LE(logged, after);
}

TEST_F(FileLogTest, LinesAreAppendedToWhatTheFileHolds) {
    { std::ofstream("application.log") << "earlier content\n"; }
    client_running = true;
    write_log_line("first");
    // An empty message still gets a stamp and a blank. A line feed inside a message is written as
    // is, not escaped.
    log_message("");
    write_log_line("two\nlines");
    const std::regex expected(
        R"(earlier content\n\[[0-9: -]{19}\] first\n\[[0-9: -]{19}\] \n\[[0-9: -]{19}\] two\nlines\n)");
    EXPECT_TRUE(std::regex_match(read_log(), expected)) << read_log();
}

TEST_F(FileLogTest, LogMessagePrintsAndLogsWhileTheFlagIsSet) {
    client_running = true;
    CaptureStdout();
    log_message("client error line");
    EXPECT_EQ(GetCapturedStdout(), "client error line\n");
    EXPECT_TRUE(std::regex_match(read_log(), std::regex(R"(\[[0-9: -]{19}\] client error line\n)")));
}

TEST_F(FileLogTest, AFolderThatCannotBeWrittenReportsEachLineOnStandardError) {
    // A working folder that has been removed takes no new file, whoever runs the test.
    const fs::path gone = dir_.path() / "gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    // The process stays inside the deleted folder, so creating the relative log path fails
    // whatever the permissions.
    fs::remove(gone);
    client_running = true;
    CaptureStderr();
    write_log_line("one");
    write_log_line("two");
    EXPECT_EQ(GetCapturedStderr(), "Failed to open log file\nFailed to open log file\n");
    // Each failed open is reported on its own line and leaves the flag set.
    EXPECT_TRUE(client_running);
}

TEST_F(FileLogTest, ALogPathThatIsAFolderDoesNotOpen) {
    fs::create_directory("application.log");
    client_running = true;
    CaptureStderr();
    write_log_line("lost");
    EXPECT_EQ(GetCapturedStderr(), "Failed to open log file\n");
}

TEST_F(FileLogTest, AFailedWriteGivesTheSystemsReason) {
    // /dev/full opens normally but fails every write with ENOSPC, whose system text is expected
    // after the colon.
    fs::create_symlink("/dev/full", "application.log");
    client_running = true;
    CaptureStderr();
    write_log_line("lost");
    EXPECT_EQ(GetCapturedStderr(), "Failed to write to log file: No space left on device\n");
}

TEST_F(FileLogTest, ConcurrentWritersLeaveWholeLines) {
    // Lines longer than any stdio buffer: each must reach the file in one write.
    client_running = true;
    constexpr int writers = 4;
    constexpr int lines_each = 50;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([w] {
            // Each writer repeats its own letter, so a line that mixes letters or has the wrong
            // length shows an interleaved write.
            for (int i = 0; i < lines_each; ++i) write_log_line(std::string(10000, static_cast<char>('a' + w)));
        });
    }
    for (auto& t : threads) t.join();

    std::istringstream log(read_log());
    const std::regex stamp(R"(\[[0-9: -]{19}\] )");
    int count = 0;
    for (std::string line; std::getline(log, line); ++count) {
        // 22 = 1 for '[' + 19 for the time + 2 for "] ".
        const std::size_t stamp_size = 22;
        ASSERT_EQ(line.size(), stamp_size + 10000) << "line " << count << " is torn";
        ASSERT_TRUE(std::regex_match(line.substr(0, stamp_size), stamp));
        const std::string body = line.substr(stamp_size);
        ASSERT_EQ(body, std::string(10000, body.front())) << "line " << count << " is torn";
    }
    EXPECT_EQ(count, writers * lines_each);
}

}  // namespace
}  // namespace morvane
