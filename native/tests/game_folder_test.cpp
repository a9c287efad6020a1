/*
 * Checks how the game folder's path is formed and how its files are listed. It covers
 * game_folder_path, the scan_folder walk and list_game_folder_files. The walk is run both on the
 * real file system and on FakeFolders, a FolderAccess whose listings are scripted step by step so
 * that failing reads can be shown on demand. Real-disk results are compared with a walk done by
 * std::filesystem alone, so the expected order is the system's listing order and not a sorted one.
 * Both error paths are shown to give the same "no resource dir" text when the data folder is
 * unset.
 */
#include "files/game_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <unistd.h>

#include "fake_app_handle.hpp"
#include "temp_dir.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// ---- game folder -------------------------------------------------------------------------------

TEST(GameFolderPathTest, JoinsTheDataFolderWithTheGameFolderNameTrailingSlashKept) {
    testing::FakeAppHandle app;
    // With this data folder the expected value is it, a "/", the game folder's name and a closing
    // "/".
    app.data_dir = "/home/p/.local/share/MorvaneLauncher";
    EXPECT_EQ(game_folder_path(app).value(),
              "/home/p/.local/share/MorvaneLauncher/Ultima Online - Morvane/");
}

TEST(GameFolderPathTest, NoDataFolderIsNoResourceDir) {
    // A default FakeAppHandle has no data folder, so both calls must fail with the same text
    // rather than fall back to some other folder.
    testing::FakeAppHandle app;
    EXPECT_EQ(game_folder_path(app).error(), "no resource dir");
    EXPECT_EQ(list_game_folder_files(app).error(), "no resource dir");
}

// ---- the walk on the real file system ----------------------------------------------------------

// The files below `folder` in the order the system lists each folder, found without the code
// under test: the order a listing delivers is the system's, not a sorted one.
void expected_walk(const fs::path& folder, const std::string& prefix, std::vector<std::string>& out) {
    // Recurses into a folder as soon as the listing yields it, so a folder's files come right
    // where the folder stands (depth-first), in the order directory_iterator gives.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The error_code overloads make a failing status check count as neither file nor folder
        // instead of throwing; is_regular_file and is_directory follow links, as the code under
        // test is expected to.
        std::error_code error;
        if (fs::is_regular_file(entry.path(), error)) {
            out.push_back(prefix + name);
        } else if (fs::is_directory(entry.path(), error)) {
            expected_walk(entry.path(), prefix + name + "/", out);
        }
    }
}

TEST(ScanFolderTest, WalksDepthFirstInListingOrderWithEachFileOnce) {
    testing::TempDir dir;
    for (const char* file : {"a.txt", "d.txt", "b/c.txt", "b/e/f.txt", "b/g.txt", "ClassicUO/Data/Client/art.mul",
                             "ClassicUO/ClassicUO.exe", "z/y/x/w/v.bin", ".hidden"}) {
        dir.write(file, "x");
    }
    std::vector<std::string> expected;
    expected_walk(dir.path(), "", expected);

    // Start and base are the same folder here, so every path is relative to the temp folder's
    // root.
    const auto listed = scan_folder(dir.folder_text(), dir.folder_text());
    EXPECT_EQ(listed, expected);
    // Independent of order: all nine files, the dot file included, appear exactly once.
    EXPECT_THAT(listed, UnorderedElementsAre("a.txt", "d.txt", "b/c.txt", "b/e/f.txt", "b/g.txt",
                                             "ClassicUO/Data/Client/art.mul", "ClassicUO/ClassicUO.exe",
                                             "z/y/x/w/v.bin", ".hidden"));
    // Depth-first: the files of b form one block.
    const auto first_b = std::find_if(listed.begin(), listed.end(), [](auto& p) { return p.starts_with("b/"); });
    ASSERT_NE(first_b, listed.end());
    EXPECT_TRUE(std::all_of(first_b, first_b + 3, [](auto& p) { return p.starts_with("b/"); }));
}

TEST(ScanFolderTest, KeepsLetterCase) {
    testing::TempDir dir;
    // The two names differ only in letter case and folder, and each must come back spelled as on
    // disk.
    dir.write("Art.MUL");
    dir.write("Data/art.mul");
    EXPECT_THAT(scan_folder(dir.folder_text(), dir.folder_text()), UnorderedElementsAre("Art.MUL", "Data/art.mul"));
}

TEST(ScanFolderTest, MissingEmptyOrFileOnlyGiveNothing) {
    testing::TempDir dir;
    dir.make_folder("empty/inner/deeper");
    dir.write("plain.txt");
    const std::string root = dir.folder_text();
    // A missing start, a folder holding only empty folders, and a plain file as the start each
    // give an empty list rather than an error.
    EXPECT_THAT(scan_folder(root + "missing/", root + "missing/"), IsEmpty());
    EXPECT_THAT(scan_folder(root + "empty/", root + "empty/"), IsEmpty());
    EXPECT_THAT(scan_folder(root + "plain.txt", root + "plain.txt"), IsEmpty());
}

TEST(ScanFolderTest, PathsAreRelativeToBaseWhenStartingInASubFolder) {
    testing::TempDir dir;
    dir.write("ClassicUO/Data/art.mul");
    dir.write("top.txt");
    // Only files below the start folder are listed, yet their paths are relative to the base, so
    // top.txt is left out and art.mul keeps its "ClassicUO/" prefix.
    EXPECT_THAT(scan_folder(dir.folder_text() + "ClassicUO", dir.folder_text()), ElementsAre("ClassicUO/Data/art.mul"));
    // Part by part: a doubled separator or a "." part changes nothing, a folder elsewhere gives nothing.
    EXPECT_THAT(scan_folder(dir.path().string() + "//ClassicUO/./Data", dir.path().string()),
                ElementsAre("ClassicUO/Data/art.mul"));
    // "Class" is a text prefix of "ClassicUO" but not a whole path part, so the start does not lie
    // below this base and nothing is listed.
    EXPECT_THAT(scan_folder(dir.folder_text() + "ClassicUO", dir.folder_text() + "Class"), IsEmpty());
}

TEST(ScanFolderTest, FollowsLinksAndLeavesBrokenOnesOut) {
    testing::TempDir outside;
    outside.write("elsewhere.dll", "x");
    outside.write("shared/inner.txt", "x");
    testing::TempDir dir;
    dir.write("real.txt");
    // Links to a file and to a folder are followed and listed under the link's own name; the link
    // to a path that does not exist is left out.
    fs::create_symlink(outside.path() / "elsewhere.dll", dir.path() / "linked.dll");
    fs::create_symlink(outside.path() / "shared", dir.path() / "linked_folder");
    fs::create_symlink(dir.path() / "nothing-here", dir.path() / "broken");
    EXPECT_THAT(scan_folder(dir.folder_text(), dir.folder_text()),
                UnorderedElementsAre("real.txt", "linked.dll", "linked_folder/inner.txt"));
}

TEST(ScanFolderTest, ALinkBackUpIsNotWalkedAgain) {
    testing::TempDir dir;
    dir.write("a/file.txt");
    // "up" leads back to the root and "self" back to "a", so both would loop for ever unless the
    // walk recognises a folder it has already entered.
    fs::create_symlink(dir.path(), dir.path() / "a" / "up");
    fs::create_symlink(dir.path() / "a", dir.path() / "a" / "self");
    EXPECT_THAT(scan_folder(dir.folder_text(), dir.folder_text()), ElementsAre("a/file.txt"));
}

TEST(ScanFolderTest, LeavesOutWhatIsNeitherFileNorFolder) {
    testing::TempDir dir;
    dir.write("file.txt");
    // A named pipe is neither a regular file nor a folder, so it must not be listed.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    EXPECT_THAT(scan_folder(dir.folder_text(), dir.folder_text()), ElementsAre("file.txt"));
}

TEST(ScanFolderTest, NamesThatAreNoUtf8GetAReplacementCharacter) {
    testing::TempDir dir;
    // 0xE9 on its own and 0xFF are not valid UTF-8; each is replaced by the three bytes of U+FFFD,
    // while the valid two-byte sequence in the file's name is kept unchanged.
    dir.write("caf\xE9.txt");
    dir.write("d\xFF" "ir/in\xC3\xA9.txt");
    EXPECT_THAT(scan_folder(dir.folder_text(), dir.folder_text()),
                UnorderedElementsAre("caf\xEF\xBF\xBD.txt", "d\xEF\xBF\xBDir/in\xC3\xA9.txt"));
}

TEST(ScanFolderTest, AnUnreadableSubFolderIsLeftOut) {
    // Root can read a folder even with no permissions, so the rule cannot be shown this way when
    // running as root.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder; FakeListingTest shows the rule";
    testing::TempDir dir;
    dir.write("open.txt");
    dir.write("locked/secret.txt");
    fs::permissions(dir.path() / "locked", fs::perms::none);
    const auto listed = scan_folder(dir.folder_text(), dir.folder_text());
    // Access is given back right after the scan and before the check, so the folder can be removed
    // again afterwards.
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
    EXPECT_THAT(listed, ElementsAre("open.txt"));
}

// ---- the walk over listings that fail ----------------------------------------------------------

// A file system made of listings given step by step, for failures the real one cannot be made to
// show on demand.
class FakeFolders : public platform::FolderAccess {
public:
    using Item = platform::FolderListing::Next;

    // Gives the path a scripted listing and marks it a folder, so open_listing and info both know
    // it.
    void folder(const std::string& path, std::vector<Item> steps) {
        listings_[path] = std::move(steps);
        add_info(path, platform::EntryKind::folder);
    }
    // A file has info but no listing.
    void file(const std::string& path) { add_info(path, platform::EntryKind::file); }
    // Known as a folder, but with no listing, so open_listing gives nullptr, as for a folder that
    // cannot be read.
    void unreadable_folder(const std::string& path) { add_info(path, platform::EntryKind::folder); }
    // A folder whose listing fails for ever after its given steps.
    void failing_folder(const std::string& path, std::vector<Item> steps) {
        // Once its steps run out this folder's listing answers failed on every further read
        // instead of end.
        folder(path, std::move(steps));
        failing_.insert(path);
    }
    // Counts every next() call on listings of the path, including those after the steps have run
    // out; 0 when the path was never read.
    int reads_of(const std::string& path) const { return reads_.contains(path) ? reads_.at(path) : 0; }

    // Each open gets its own copy of the steps, so reopening a folder replays its listing from the
    // start.
    std::unique_ptr<platform::FolderListing> open_listing(const std::string& path) override {
        auto it = listings_.find(path);
        if (it == listings_.end()) return nullptr;
        return std::make_unique<Listing>(*this, path, it->second, failing_.contains(path));
    }
    std::optional<platform::EntryInfo> info(const std::string& path) override {
        auto it = infos_.find(path);
        // An entry with no info, such as "gone" below, reads as a path that has vanished.
        if (it == infos_.end()) return std::nullopt;
        return it->second;
    }

    static Item entry(std::string name) { return {platform::FolderListing::Step::entry, std::move(name)}; }
    static Item failed() { return {platform::FolderListing::Step::failed, {}}; }

private:
    class Listing : public platform::FolderListing {
    public:
        // The steps are copied into a deque so next() can take them from the front.
        Listing(FakeFolders& owner, std::string path, std::vector<Item> steps, bool fails_at_end)
            : owner_(owner), path_(std::move(path)), steps_(steps.begin(), steps.end()), fails_at_end_(fails_at_end) {}
        Next next() override {
            ++owner_.reads_[path_];
            // After the last step the listing ends normally, or fails again on every call for a
            // failing folder.
            if (steps_.empty()) return fails_at_end_ ? failed() : Next{Step::end, {}};
            Next step = steps_.front();
            steps_.pop_front();
            return step;
        }

    private:
        FakeFolders& owner_;
        std::string path_;
        std::deque<Next> steps_;
        bool fails_at_end_;
    };

    void add_info(const std::string& path, platform::EntryKind kind) {
        // Each registration gets a fresh node number on device 1, so no two paths look like the
        // same folder to a walk that tracks folders it has already entered.
        infos_[path] = {kind, {1, ++next_node_}};
    }

    std::map<std::string, std::vector<Item>> listings_;
    std::map<std::string, platform::EntryInfo> infos_;
    std::set<std::string> failing_;
    std::map<std::string, int> reads_;
    // Starts at 0, so the first node number handed out is 1.
    std::uint64_t next_node_ = 0;
};

TEST(FakeListingTest, FilesFollowTheListingOrderOfEachFolderDepthFirst) {
    FakeFolders folders;
    folders.folder("/g/", {FakeFolders::entry("a.txt"), FakeFolders::entry("b"), FakeFolders::entry("d.txt")});
    folders.file("/g/a.txt");
    folders.folder("/g/b", {FakeFolders::entry("c.txt"), FakeFolders::entry("e")});
    folders.file("/g/b/c.txt");
    folders.folder("/g/b/e", {FakeFolders::entry("f.txt")});
    folders.file("/g/b/e/f.txt");
    folders.file("/g/d.txt");
    // The files follow the scripted order of each listing, with b's files placed where b stands in
    // its parent's listing.
    EXPECT_THAT(scan_folder("/g/", "/g/", folders), ElementsAre("a.txt", "b/c.txt", "b/e/f.txt", "d.txt"));
}

TEST(FakeListingTest, FailedEntriesUnknownKindsAndUnreadableFoldersAreSkipped) {
    FakeFolders folders;
    // A failed step is skipped, "locked" is a folder with no listing, and "gone" has no info at
    // all; none of them stops the listing of /g/.
    folders.folder("/g/", {FakeFolders::entry("a.txt"), FakeFolders::failed(), FakeFolders::entry("locked"),
                           FakeFolders::entry("gone"), FakeFolders::failed(), FakeFolders::entry("z.txt")});
    folders.file("/g/a.txt");
    folders.unreadable_folder("/g/locked");
    folders.file("/g/z.txt");
    EXPECT_THAT(scan_folder("/g/", "/g/", folders), ElementsAre("a.txt", "z.txt"));
}

TEST(FakeListingTest, AFolderThatKeepsFailingEndsItsListingAndTheWalkGoesOn) {
    FakeFolders folders;
    folders.folder("/g/", {FakeFolders::entry("vanishing"), FakeFolders::entry("after.txt")});
    folders.failing_folder("/g/vanishing", {FakeFolders::entry("kept.txt"), FakeFolders::failed()});
    folders.file("/g/vanishing/kept.txt");
    folders.file("/g/after.txt");
    EXPECT_THAT(scan_folder("/g/", "/g/", folders), ElementsAre("vanishing/kept.txt", "after.txt"));
    // Two entries, then one failing step after another until the bound.
    EXPECT_EQ(folders.reads_of("/g/vanishing"), 1 + max_consecutive_listing_failures);
}

TEST(FakeListingTest, ASuccessBetweenFailuresStartsTheCountAfresh) {
    std::vector<FakeFolders::Item> steps;
    for (int round = 0; round < 3; ++round) {
        // Each round has one failure fewer than the bound before a success, so the bound is never
        // reached as long as a success resets the count; with a bound of 3 this is fail, fail, f0,
        // and so on.
        for (int i = 0; i < max_consecutive_listing_failures - 1; ++i) steps.push_back(FakeFolders::failed());
        steps.push_back(FakeFolders::entry("f" + std::to_string(round)));
    }
    FakeFolders folders;
    folders.folder("/g/", steps);
    for (int round = 0; round < 3; ++round) folders.file("/g/f" + std::to_string(round));
    EXPECT_THAT(scan_folder("/g/", "/g/", folders), ElementsAre("f0", "f1", "f2"));
}

// ---- the command body --------------------------------------------------------------------------

TEST(GetFilesInGameFolderTest, ListsTheGameFolderOrGivesNothingWhenItIsMissing) {
    testing::TempDir data;
    testing::FakeAppHandle app;
    app.data_dir = data.path().string();
    // With no game folder in the data folder the result is an empty list, not an error.
    EXPECT_THAT(list_game_folder_files(app).value(), IsEmpty());

    data.write("Ultima Online - Morvane/ClassicUO/Data/Client/art.mul");
    data.write("outside.txt");
    // A file in the data folder but outside the game folder is not listed, and paths are relative
    // to the game folder.
    EXPECT_THAT(list_game_folder_files(app).value(), ElementsAre("ClassicUO/Data/Client/art.mul"));
}

}  // namespace
}  // namespace morvane
