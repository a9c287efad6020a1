// Files and folders through the Windows layer's wide-character calls, with names outside ASCII:
// the game folder's listing, the reads of the digest, the files unpacking writes, the file log.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <regex>
#include <span>
#include <thread>
#include <vector>

#include "files/game_folder.hpp"
#include "files/safe_name.hpp"
#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/part_file_name.hpp"
#include "platform/paths.hpp"
#include "process/file_log.hpp"
#include "windows_test_support.hpp"

namespace morvane::windows_testing {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// The files below `folder` in the order the system lists each folder, found without the code
// under test.
void expected_walk(const fs::path& folder, const std::string& prefix, std::vector<std::string>& out) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = path_text(entry.path().filename());
        if (entry.is_regular_file()) {
            out.push_back(prefix + name);
        } else if (entry.is_directory()) {
            expected_walk(entry.path(), prefix + name + "/", out);
        }
    }
}

TEST(WideListingTest, ListsNamesOutsideAsciiDepthFirstInTheSystemsOrder) {
    WideTempDir dir;
    const fs::path game = dir.path() / L"Ultima Online - Morvane";
    for (const wchar_t* file : {L"źdźbło.txt", L"Łódź/zażółć gęślą jaźń.txt", L"Łódź/Gdańsk/Art.MUL",
                                L"a b c/ą ę.bin", L"ClassicUO/Data/Client/art.mul", L"€ and 🎮.dat"}) {
        fs::create_directories((game / file).parent_path());
        write_file(game / file, "x");
    }
    fs::create_directories(game / L"pusty folder");
    const std::string base = path_text(game) + "/";

    const std::vector<std::string> listed = scan_folder(base, base);
    std::vector<std::string> expected;
    expected_walk(game, "", expected);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(listed.size(), 6u);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Łódź/Gdańsk/Art.MUL"), listed.end());
}

TEST(WideListingTest, HiddenSystemAndLockedFilesAreListedLikeAnyOther) {
    WideTempDir dir;
    const fs::path hidden = dir.path() / L"ukryty.dat", system = dir.path() / L"systemowy.dat",
                   locked = dir.path() / L"zablokowany przez klienta.mul";
    for (const fs::path& file : {hidden, system, locked}) write_file(file, "x");
    SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW(system.c_str(), FILE_ATTRIBUTE_SYSTEM);
    // Held by a running client that lets nobody else read, write or delete it.
    const HANDLE held = CreateFileW(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::vector<std::string> listed = scan_folder(dir.text(), dir.text());
    CloseHandle(held);
    SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW(system.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"systemowy.dat", "ukryty.dat", "zablokowany przez klienta.mul"}));
}

TEST(WideListingTest, AMissingFolderOrAFileListsNothing) {
    WideTempDir dir;
    write_file(dir.path() / L"plik.txt", "x");
    EXPECT_TRUE(scan_folder(dir.text() + "\\brak/", dir.text() + "\\brak/").empty());
    EXPECT_TRUE(scan_folder(dir.text() + "\\plik.txt", dir.text() + "\\plik.txt").empty());
}

// Reads the whole file the way the digest does: one buffer of 4096 bytes, until a read gives 0.
std::optional<std::string> read_in_blocks(const std::string& path) {
    auto file = platform::ReadOnlyFile::open(path);
    if (!file) return std::nullopt;
    std::string content;
    std::array<std::byte, 4096> buffer;
    while (true) {
        auto n = file->read_some(buffer);
        if (!n) return std::nullopt;
        if (*n == 0) return content;
        content.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
}

TEST(WideReadTest, ReadsWholeFilesWhatEverTheirSize) {
    WideTempDir dir;
    for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 100000u}) {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 256);
        const fs::path file = dir.path() / (L"zażółć " + std::to_wstring(size) + L".mul");
        write_file(file, content);
        EXPECT_EQ(read_in_blocks(path_text(file)), content) << size;
    }
}

TEST(WideReadTest, OpensOnlyFilesOnDiskAndTakesBothSeparators) {
    WideTempDir dir;
    fs::create_directories(dir.path() / L"Ultima Online - Morvane/ClassicUO/Data");
    write_file(dir.path() / L"Ultima Online - Morvane/ClassicUO/Data/łąka.mul", "łąka");
    const std::string game = dir.text() + "\\Ultima Online - Morvane/";
    EXPECT_EQ(read_in_blocks(game + "ClassicUO/Data/łąka.mul"), "łąka");
    EXPECT_EQ(read_in_blocks(game + "ClassicUO\\Data\\łąka.mul"), "łąka");
    EXPECT_FALSE(read_in_blocks(game + "ClassicUO/Data/brak.mul"));  // missing
    EXPECT_FALSE(read_in_blocks(game + "ClassicUO/Data"));           // a folder
    EXPECT_FALSE(read_in_blocks(game));                              // an empty file path
    EXPECT_FALSE(read_in_blocks("NUL"));                             // a device
}

TEST(WideReadTest, AFileOthersWriteIsReadUnlessTheyDenyReading) {
    WideTempDir dir;
    const fs::path file = dir.path() / L"otwarty przez klienta.mul";
    write_file(file, "content");
    for (const auto& [share, readable] : {std::pair{DWORD{FILE_SHARE_READ}, true}, std::pair{DWORD{0}, false}}) {
        const HANDLE writer =
            CreateFileW(file.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        EXPECT_EQ(read_in_blocks(path_text(file)).has_value(), readable) << share;
        CloseHandle(writer);
    }
}

// The files of a folder by name.
std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

TEST(WideWriteTest, AnOutputFileIsWrittenBesideItsTargetAndPutInItsPlaceWhole) {
    WideTempDir dir;
    const fs::path folder = dir.path() / L"Łódź";
    fs::create_directories(folder);
    const std::string path = platform::entry_output_path(dir.text() + "\\", "Łódź\\ŻÓŁW.mul");
    const fs::path written = folder / L"ŻÓŁW.mul";
    for (const std::string& content : {std::string(10000, 'a'), std::string("żółw")}) {
        auto file = platform::OutputFile::create_for(path);
        ASSERT_TRUE(file) << file.error();
        ASSERT_TRUE(file->write_all(std::as_bytes(std::span(content))));
        // The one file being written is the temporary one beside the target. Made read-only
        // meanwhile, it must not stay so: a later download writes it again.
        std::vector<fs::path> beside;
        for (const fs::path& name : files_in(folder))
            if (name != L"ŻÓŁW.mul") beside.push_back(folder / name);
        ASSERT_EQ(beside.size(), 1u);
        ASSERT_TRUE(SetFileAttributesW(beside[0].c_str(), FILE_ATTRIBUTE_READONLY));
        file->clear_read_only(0444);
        ASSERT_TRUE(file->commit());
        EXPECT_EQ(GetFileAttributesW(written.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
        EXPECT_EQ(read_file(written), content);
        EXPECT_EQ(files_in(folder), std::vector<fs::path>{L"ŻÓŁW.mul"});
    }
    // A file never put in place leaves the old one whole and nothing beside it.
    {
        auto file = platform::OutputFile::create_for(path);
        ASSERT_TRUE(file) << file.error();
        const std::string half = "half";
        ASSERT_TRUE(file->write_all(std::as_bytes(std::span(half))));
    }
    EXPECT_EQ(read_file(written), "żółw");
    EXPECT_EQ(files_in(folder), std::vector<fs::path>{L"ŻÓŁW.mul"});
}

// Part files left below the game folder, under names outside ASCII: the chosen files go, in every
// folder below, and nothing else (a folder of a chosen name, a file open in another program).
TEST(WideRemovalTest, RemovesTheChosenFilesBelowAFolderAndNeverAFolder) {
    WideTempDir dir;
    const fs::path game = dir.path() / L"Ultima Online - Morvane";
    const std::string left = platform::part_file_name(4000001, 0);
    const std::string kept = platform::part_file_name(4000002, 0);
    const std::vector<std::string> removed_files = {left, "Łódź/" + left, "Łódź/zażółć gęślą/" + left};
    const std::vector<std::string> kept_files = {kept, "Łódź/" + kept, "Łódź/żółw.mul", ".morvane-x"};
    for (const auto& name : removed_files) {
        fs::create_directories((game / wide(name)).parent_path());
        write_file(game / wide(name), "left");
    }
    for (const auto& name : kept_files) write_file(game / wide(name), "kept");
    fs::create_directories(game / L"folder" / wide(left));
    write_file(game / L"folder" / wide(left) / L"in.txt", "in a folder");

    platform::remove_files_below(path_text(game) + "/", [](std::string_view name) {
        return platform::part_file_process(name) == 4000001u;
    });
    for (const auto& name : removed_files) EXPECT_FALSE(fs::exists(game / wide(name))) << name;
    for (const auto& name : kept_files) EXPECT_EQ(read_file(game / wide(name)), "kept") << name;
    EXPECT_EQ(read_file(game / L"folder" / wide(left) / L"in.txt"), "in a folder");
}

// The part files a launcher left: those of a process that has ended go, this running one's stay.
TEST(WideRemovalTest, RemovesThePartFilesOfProcessesThatHaveEnded) {
    WideTempDir dir;
    const fs::path game = dir.path() / L"Ultima Online - Morvane";
    const std::string left = platform::part_file_name(4000001, 0);
    const std::string running = platform::part_file_name(GetCurrentProcessId(), 0);
    fs::create_directories(game / L"Łódź");
    for (const auto& name : {left, "Łódź/" + left, running, "Łódź/" + running, std::string("Łódź/żółw.mul")})
        write_file(game / wide(name), "written");

    platform::remove_left_part_files(path_text(game) + "/");
    EXPECT_FALSE(fs::exists(game / wide(left)));
    EXPECT_FALSE(fs::exists(game / wide("Łódź/" + left)));
    for (const auto& name : {running, "Łódź/" + running, std::string("Łódź/żółw.mul")})
        EXPECT_EQ(read_file(game / wide(name)), "written") << name;
}

// The end of the run removes a part file still open for writing, and no output file begins after
// it; in a process of its own, as the end is for good. Its status is the number of the step that
// failed, 0 when none did.
int end_of_writing_steps(const WideTempDir& dir) {
    const std::string target = dir.text() + "\\duży plik.mul";
    const std::string data(100000, 'd');
    auto file = platform::OutputFile::create_for(target);
    if (!file || !file->write_all(std::as_bytes(std::span(data)))) return 1;
    if (files_in(dir.path()).size() != 1) return 2;
    platform::end_output_files();
    const auto committed = file->commit();
    if (committed || committed.error() != platform::writing_ended_text) return 3;
    if (!files_in(dir.path()).empty()) return 4;
    const auto later = platform::OutputFile::create_for(target);
    if (later || later.error() != platform::writing_ended_text) return 5;
    return 0;
}

[[noreturn]] void end_writing_in_a_child() {
    int status = 0;
    {
        const WideTempDir dir;
        status = end_of_writing_steps(dir);
    }
    std::_Exit(status);
}

TEST(WideWriteTest, TheEndRemovesAnOpenPartFileAndLetsNoneBegin) {
    EXPECT_EXIT(end_writing_in_a_child(), ::testing::ExitedWithCode(0), "");
}

// The folders an unpacked entry goes in, named as the game folder and an archive's entry name give
// them: both separators, Polish letters and blanks, each folder under its wide name and nowhere else.
TEST(WideFoldersTest, NestedFoldersAreMadeUnderTheirWideNames) {
    WideTempDir dir;
    const std::string nested = dir.text() + "\\Ultima Online - Morvane/Łódź\\zażółć gęślą jaźń/ą ę";
    const auto made = platform::create_folders(nested);
    ASSERT_TRUE(made) << made.error().value();
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{L"Ultima Online - Morvane"});
    const fs::path game = dir.path() / L"Ultima Online - Morvane";
    EXPECT_EQ(files_in(game), std::vector<fs::path>{L"Łódź"});
    EXPECT_EQ(files_in(game / L"Łódź"), std::vector<fs::path>{L"zażółć gęślą jaźń"});
    EXPECT_EQ(files_in(game / L"Łódź" / L"zażółć gęślą jaźń"), std::vector<fs::path>{L"ą ę"});
    EXPECT_TRUE(fs::is_directory(game / L"Łódź" / L"zażółć gęślą jaźń" / L"ą ę"));

    // What is there already stays as it is, a folder or a file.
    write_file(game / L"Łódź" / L"plik.mul", "x");
    EXPECT_TRUE(platform::create_folders(nested));
    EXPECT_TRUE(platform::create_folders(path_text(game / L"Łódź" / L"plik.mul")));
    EXPECT_EQ(read_file(game / L"Łódź" / L"plik.mul"), "x");
}

TEST(WideFoldersTest, AFileInTheWayFailsAndStaysAsItIs) {
    WideTempDir dir;
    write_file(dir.path() / L"źdźbło.txt", "x");
    const auto made = platform::create_folders(dir.text() + "\\źdźbło.txt/pod spodem");
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().value(), 0);
    EXPECT_EQ(read_file(dir.path() / L"źdźbło.txt"), "x");
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{L"źdźbło.txt"});
}

// The file log in a working folder of a Polish name, with the launched-client flag set.
class WideFileLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetCurrentDirectoryW(MAX_PATH, previous_);
        ASSERT_TRUE(SetCurrentDirectoryW(dir_.path().c_str()));
        client_running = true;
    }
    void TearDown() override {
        client_running = false;
        SetCurrentDirectoryW(previous_);
    }

    static std::string local_time_text() {
        SYSTEMTIME now;
        GetLocalTime(&now);
        char text[32];
        std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                      now.wMinute, now.wSecond);
        return text;
    }

    WideTempDir dir_;
    wchar_t previous_[MAX_PATH];
};

TEST_F(WideFileLogTest, AppendsStampedLinesEndedByALineFeedAlone) {
    write_file(dir_.path() / L"application.log", "earlier\n");
    const std::string before = local_time_text();
    CaptureStdout();
    log_message("Failed to start client: zażółć gęślą jaźń");
    write_log_line("stderr: ");
    EXPECT_EQ(GetCapturedStdout(), "Failed to start client: zażółć gęślą jaźń\n");
    const std::string after = local_time_text();

    const std::string log = read_file(dir_.path() / L"application.log");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(
        log, parts, std::regex("earlier\n\\[([0-9: -]{19})\\] Failed to start client: zażółć gęślą jaźń\n"
                               "\\[[0-9: -]{19}\\] stderr: \n")))
        << log;
    // The local time, as the system tells it.
    EXPECT_TRUE(parts[1] == before || parts[1] == after) << parts[1] << " not " << before << " or " << after;
}

TEST_F(WideFileLogTest, LinesOfConcurrentWritersLandWhole) {
    // Windows appends every write of an append-only handle at the end of the file at once; Wine 8
    // finds the end first and writes there after, so lines of two writers may land on one place.
    if (running_under_wine()) GTEST_SKIP() << "Wine's appends are not atomic";
    constexpr int writers = 4, lines = 100;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([w] {
            for (int i = 0; i < lines; ++i) write_log_line("stderr: writer " + std::to_string(w) + " line " + std::to_string(i));
        });
    }
    for (auto& thread : threads) thread.join();
    const std::string log = read_file(dir_.path() / L"application.log");
    std::vector<std::string> messages;
    const std::regex line("\\[[0-9: -]{19}\\] (stderr: writer \\d line \\d+)\n");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        messages.push_back((*it)[1]);
    }
    EXPECT_EQ(messages.size(), static_cast<std::size_t>(writers * lines));
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(std::unique(messages.begin(), messages.end()), messages.end());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), writers * lines);
}

TEST_F(WideFileLogTest, ALogThatCannotBeOpenedIsReportedAndDropped) {
    fs::create_directories(dir_.path() / L"application.log");  // a folder in its place
    CaptureStderr();
    write_log_line("lost");
    EXPECT_EQ(GetCapturedStderr(), "Failed to open log file\n");
}

// Where Windows itself resolves a name joined to a folder.
bool resolves_inside(const std::wstring& folder, std::string_view name) {
    const std::wstring joined = folder + L"\\" + wide(name);
    wchar_t resolved[MAX_PATH * 4];
    const DWORD n = GetFullPathNameW(joined.c_str(), MAX_PATH * 4, resolved, nullptr);
    const std::wstring full(resolved, n);
    return full == folder || full.starts_with(folder + L"\\");
}

TEST(SafeNameOnWindowsTest, EveryAcceptedNameResolvesInsideTheFolder) {
    const std::wstring folder = L"C:\\users\\gracz\\Ultima Online - Morvane";
    const std::string_view names[] = {
        "a.txt", "ClassicUO/Data/Client/art.mul", "ClassicUO\\Data\\art.mul", "a/./b", "a/../b", "a/b/../../c",
        "./a", "a//b", "x/C:y", "a/.. /b", "a/b/.. /../c", "../x.dll", "..", "..\\x", "a/../../x", "a/./../..", "/x",
        "\\x", "C:\\x", "c:x", "\\\\server\\share\\x", "//server/share/x", "\\\\?\\C:\\x", "\\\\.\\pipe\\x",
        ".. /x", ".../x", "a/.../..", "a/. ./..", "Łódź/../..", "zażółć/ąę/../../..",
    };
    for (std::string_view name : names) {
        if (is_safe_relative_name(name)) {
            EXPECT_TRUE(resolves_inside(folder, name)) << name;
        }
    }
}

}  // namespace
}  // namespace morvane::windows_testing
