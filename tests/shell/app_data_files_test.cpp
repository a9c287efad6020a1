/*
 * Tests of AppDataFiles, which confines paths given by the page to an application-data folder and
 * reads, writes, lists and makes folders there. The fixture builds a scratch folder holding the
 * base, a neighbour folder "outside" and four links: two leading out (one to a folder, one
 * dangling to a missing file) and two staying inside. Each test calls files() for a fresh
 * AppDataFiles over the same base. A refused path must give an error beginning "forbidden path: ",
 * while a failed file operation names the path and the system's reason.
 */
#include "shell/page/app_data_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>

#include "temp_dir.hpp"

namespace morvane::shell {
namespace {

namespace fs = std::filesystem;
using morvane::testing::TempDir;

// An application-data folder inside a scratch folder, with a neighbour outside it and links
// that lead out of it.
class AppDataFilesTest : public ::testing::Test {
protected:
    AppDataFilesTest() {
        scratch.write("outside/secret.txt", "secret");
        scratch.write("MorvaneLauncher/settings.json", "{}");
        scratch.make_folder("MorvaneLauncher/games");
        fs::create_directory_symlink(scratch.path() / "outside", base() / "escape");
        // The target does not exist, so a write through this link would create a file outside; the
        // refused-writes test checks that not-yet.txt never appears.
        fs::create_symlink(scratch.path() / "outside" / "not-yet.txt", base() / "dangling");
        fs::create_directory_symlink(base() / "games", base() / "games-link");
        // The relative target resolves against the link's own folder, the base, so the link names
        // settings.json inside it.
        fs::create_symlink("settings.json", base() / "settings-link");
    }
    fs::path base() const { return scratch.path() / "MorvaneLauncher"; }
    AppDataFiles files() const { return AppDataFiles(base()); }

    TempDir scratch;
};

TEST_F(AppDataFilesTest, RefusesEveryPathThatLeadsOutside) {
    const std::string outside = (scratch.path() / "outside" / "secret.txt").string();
    const std::string sibling = (scratch.path() / "MorvaneLauncherX").string();
    // The NUL-bearing path is built with an explicit length, since a string literal alone would
    // stop at the NUL.
    for (const std::string path :
         {outside, sibling, std::string("/etc/passwd"), std::string("/"), std::string(".."),
          std::string("../outside/secret.txt"), std::string("games/../../outside"),
          std::string("games/.."),  // climbing is refused even where it would stay inside
          std::string("escape"), std::string("escape/secret.txt"), std::string("escape/new/deeper"),
          std::string("dangling"), std::string("dangling/x"), std::string("a\0b", 3)}) {
        auto confined = files().confine(path);
        // The streamed message is evaluated only when the assertion fails, that is when a path was
        // accepted, so dereferencing `confined` there is valid.
        ASSERT_FALSE(confined) << path << " gave " << confined->string();
        // rfind from position 0 can match only at the start, so the result is 0 exactly when the
        // error begins with this prefix.
        EXPECT_EQ(confined.error().rfind("forbidden path: ", 0), 0u) << confined.error();
    }
}

TEST_F(AppDataFilesTest, AcceptsPathsInsideResolvingLinksThatStayInside) {
    struct Case {
        std::string page_path;
        fs::path expected;
    };
    // "" and "." name the base itself, "./" and doubled slashes are normalized away, an inside
    // link is replaced by its target, and an absolute path inside the base is accepted, with or
    // without a trailing slash.
    const Case cases[] = {
        {"", base()},
        {".", base()},
        {"settings.json", base() / "settings.json"},
        {"./games//new/file.txt", base() / "games" / "new" / "file.txt"},
        {"games-link/x", base() / "games" / "x"},
        {"settings-link", base() / "settings.json"},
        {(base() / "games").string(), base() / "games"},
        {base().string() + "/", base()},
    };
    for (const auto& c : cases) {
        auto confined = files().confine(c.page_path);
        ASSERT_TRUE(confined) << c.page_path << ": " << confined.error();
        EXPECT_EQ(*confined, c.expected) << c.page_path;
    }
}

TEST_F(AppDataFilesTest, ABaseReachedThroughALinkStillConfines) {
    fs::create_directory_symlink(base(), scratch.path() / "base-link");
    // The base is given through a link, yet an absolute path through the real folder is accepted,
    // so the base and the path are expected to be compared after links are resolved.
    const AppDataFiles linked(scratch.path() / "base-link");
    EXPECT_TRUE(linked.confine((base() / "settings.json").string()));
    EXPECT_TRUE(linked.confine((scratch.path() / "base-link" / "games").string()));
    EXPECT_FALSE(linked.confine((scratch.path() / "outside").string()));
}

TEST_F(AppDataFilesTest, WorksBeforeTheFolderExists) {
    // Neither new-home nor the base exists yet, so confining must not need the base on disk, and a
    // recursive mkdir must create every missing level.
    const AppDataFiles fresh(scratch.path() / "new-home" / "MorvaneLauncher");
    EXPECT_EQ(fresh.exists("Ultima Online - Morvane"), false);
    ASSERT_TRUE(fresh.mkdir("Ultima Online - Morvane", /*recursive=*/true));
    EXPECT_TRUE(fs::is_directory(scratch.path() / "new-home" / "MorvaneLauncher" / "Ultima Online - Morvane"));
    EXPECT_FALSE(fresh.confine("../MorvaneLauncher2"));
}

TEST_F(AppDataFilesTest, ReadsWritesAndListsInside) {
    const auto f = files();
    ASSERT_TRUE(f.write_text_file("app-settings.json", R"({"test_server":true})"));
    EXPECT_EQ(f.read_text_file("app-settings.json"), R"({"test_server":true})");
    ASSERT_TRUE(f.write_text_file("app-settings.json", "{}"));  // replaced, not appended
    EXPECT_EQ(f.read_text_file("app-settings.json"), "{}");

    EXPECT_FALSE(f.write_text_file("no-such-folder/file.txt", "x"));
    EXPECT_FALSE(f.read_text_file("missing.txt"));
    EXPECT_FALSE(f.read_text_file("games"));

    EXPECT_FALSE(f.mkdir("a/b", /*recursive=*/false));
    EXPECT_TRUE(f.mkdir("a", /*recursive=*/false));
    // A second non-recursive mkdir of an existing folder fails, while a recursive one succeeds on
    // an existing path, as the next pair shows.
    EXPECT_FALSE(f.mkdir("a", /*recursive=*/false));
    EXPECT_TRUE(f.mkdir("a/b/c", /*recursive=*/true));
    EXPECT_TRUE(f.mkdir("a/b/c", /*recursive=*/true));

    auto listing = f.read_dir("a");
    ASSERT_TRUE(listing);
    // The fields are name, is_directory and is_file, so a folder lists as {true, false}.
    EXPECT_EQ(*listing, (std::vector<DirEntry>{{"b", true, false}}));
    auto top = f.read_dir("");
    ASSERT_TRUE(top);
    // Listing order is not checked, so the entries are keyed by name.
    std::map<std::string, std::pair<bool, bool>> kinds;
    for (const auto& e : *top) kinds[e.name] = {e.is_directory, e.is_file};
    EXPECT_EQ(kinds["settings.json"], std::make_pair(false, true));
    EXPECT_EQ(kinds["games"], std::make_pair(true, false));
    // A link is reported as neither, wherever it points.
    EXPECT_EQ(kinds["games-link"], std::make_pair(false, false));
    EXPECT_EQ(kinds["escape"], std::make_pair(false, false));
    EXPECT_FALSE(f.read_dir("settings.json"));
}

TEST_F(AppDataFilesTest, RefusedWritesTouchNothingOutside) {
    const auto f = files();
    EXPECT_FALSE(f.write_text_file("dangling", "x"));
    EXPECT_FALSE(f.write_text_file("escape/secret.txt", "overwritten"));
    EXPECT_FALSE(f.mkdir("escape/sub", true));
    EXPECT_FALSE(fs::exists(scratch.path() / "outside" / "not-yet.txt"));
    EXPECT_FALSE(fs::exists(scratch.path() / "outside" / "sub"));
    std::ifstream secret(scratch.path() / "outside" / "secret.txt");
    std::string content;
    std::getline(secret, content);
    EXPECT_EQ(content, "secret");
}

// The outcome of `work`, or nothing when it has not come within a few seconds (the work is left
// hanging on a thread of its own, which ends with the test program).
template <class Work>
auto within_seconds(Work work) -> std::optional<decltype(work())> {
    // The promise is shared with the thread, so it outlives this call when the wait times out and
    // the thread finishes later.
    auto done = std::make_shared<std::promise<decltype(work())>>();
    auto future = done->get_future();
    std::thread([done, work] { done->set_value(work()); }).detach();
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
    return future.get();
}

TEST_F(AppDataFilesTest, APipeIsNeitherReadNorWrittenAndNothingWaitsOnIt) {
    // Opening a FIFO for reading blocks until a writer arrives, and a non-blocking open for
    // writing with no reader fails with ENXIO, the error the write below expects.
    ASSERT_EQ(::mkfifo((base() / "pipe").c_str(), 0600), 0);
    const auto f = files();
    auto read = within_seconds([f] { return f.read_text_file("pipe"); });
    ASSERT_TRUE(read) << "the read waits for a writer";
    ASSERT_FALSE(*read);
    EXPECT_EQ(read->error(), "failed to read pipe: not a regular file");
    auto written = within_seconds([f] { return f.write_text_file("pipe", "x"); });
    ASSERT_TRUE(written) << "the write waits for a reader";
    ASSERT_FALSE(*written);
    EXPECT_EQ(written->error(), "failed to write pipe: " + std::generic_category().message(ENXIO));
    // The folder and its files still work as before.
    EXPECT_EQ(f.read_text_file("games").error(), "failed to read games: " + std::generic_category().message(EISDIR));
    EXPECT_EQ(f.read_text_file("settings.json"), "{}");
}

TEST_F(AppDataFilesTest, TextThatIsNoUtf8IsReadWithReplacements) {
    scratch.write("MorvaneLauncher/raw.txt", "a\xFF" "b");
    // 0xFF never occurs in UTF-8, so it becomes U+FFFD (bytes EF BF BD), and the bytes around it
    // are kept.
    EXPECT_EQ(files().read_text_file("raw.txt"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace morvane::shell
