/*
 * Tests extract_archive on archives built byte by byte with raw_zip. Each unpacking goes into a
 * game folder inside its own temporary folder, and a FakeAppHandle records every event sent to the
 * main window. The tests cover the progress events and how names are checked, decoded and placed.
 * They also cover the error texts for unreadable or hostile archives, the file modes, and that
 * failures leave no partial files. Further tests check clearing of stale part files, a full disk
 * on a private tmpfs, ArchiveBytes block storage, and the end of all writing, checked in a child
 * process.
 */
#include "files/archive.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "app/events.hpp"
#include "fake_app_handle.hpp"
#include "platform/output_file.hpp"
#include "platform/part_file_name.hpp"
#include "recorded_event_print.hpp"
#include "temp_dir.hpp"
#include "text/cp437.hpp"
#include "zip_builder.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::bzip2_entry;
using testing::deflated_entry;
using testing::FakeAppHandle;
using testing::raw_zip;
using testing::RawEntry;
using testing::RecordedEvent;
using testing::stored_entry;
using testing::TempDir;
using testing::zstd_entry;

// Its label "main" is the first field of every RecordedEvent expected below.
const Window main_window{"main"};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Everything below a folder: relative path -> content (folders as "path/").
std::map<std::string, std::string> tree_of(const fs::path& root) {
    // A sorted map makes whole trees comparable in one EXPECT_EQ, and the trailing slash tells
    // empty folders from empty files.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = entry.path().lexically_relative(root).generic_string();
        if (entry.is_directory()) tree[relative + "/"] = "";
        else tree[relative] = read_file(entry.path());
    }
    return tree;
}

// One unpacking into a game folder that lies inside a folder of its own, so anything written
// beside or above the game folder shows.
class Unpacking : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so temp must come before game, which is made
    // inside it.
    TempDir temp;
    FakeAppHandle app;
    fs::path game = temp.make_folder("game");

    Outcome unpack(const std::string& bytes) {
        // The destination is passed with a trailing slash.
        return extract_archive(app, main_window, game.string() + "/", ArchiveBytes::of(bytes));
    }
    Outcome unpack(const std::vector<RawEntry>& entries) { return unpack(raw_zip(entries)); }

    std::vector<Json> progress() const {
        // Only the download_progress payloads, in the order they were sent.
        std::vector<Json> values;
        for (const auto& e : app.events())
            if (e.name == event::download_progress) values.push_back(e.payload);
        return values;
    }
    void expect_nothing_beside_the_game_folder() const {
        // temp holds only "game", so any other name here was written beside or above the game
        // folder.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp.path())) names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"game"});
    }
};

TEST_F(Unpacking, OpensWithTheCopyingEventsThenSendsAPercentageBeforeEachEntry) {
    struct Case {
        int entries;
        std::vector<Json> percentages;  // after the opening 0
    };
    const Case cases[] = {
        {0, {}},
        {1, {100}},
        {3, {33, 66, 100}},
        {7, {14, 28, 42, 57, 71, 85, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        // A handle of its own for each case, so that the events of earlier cases are not counted.
        FakeAppHandle fresh;
        std::vector<RawEntry> entries;
        for (int i = 0; i < c.entries; ++i) entries.push_back(stored_entry("f" + std::to_string(i), "x"));
        ASSERT_TRUE(extract_archive(fresh, main_window, game.string() + "/", ArchiveBytes::of(raw_zip(entries))));
        std::vector<RecordedEvent> expected = {
            {"main", "updateLauncherState", "CopyingFiles"},
            {"main", "downloadProgress", 0},
            {"main", "download_speed", ""},
        };
        for (const Json& p : c.percentages) expected.push_back({"main", "downloadProgress", p});
        EXPECT_EQ(fresh.events(), expected);
    }
}

TEST_F(Unpacking, SkipsNamesThatWouldLeaveTheFolderWithoutAWord) {
    // The names cover a parent segment, absolute Unix and drive paths, a UNC path, a climb after a
    // folder, an embedded NUL, and a backslash climb.
    const std::vector<std::string> unsafe = {
        "../x.dll", "/x", "C:\\x", "\\\\server\\share\\x", "a/../../x", std::string("a\0b", 3), "..\\x",
    };
    std::vector<RawEntry> entries;
    for (const auto& name : unsafe) entries.push_back(stored_entry(name, "evil"));
    entries.push_back(stored_entry("Data/kept.txt", "good"));
    entries.push_back(stored_entry("a/./b/../c.txt", "inside"));

    ASSERT_TRUE(unpack(entries));
    // There are nine entries in all, so skipped names still count towards progress: 100·1/9 gives
    // 11, up to 100 for the last.
    EXPECT_EQ(progress(), (std::vector<Json>{0, 11, 22, 33, 44, 55, 66, 77, 88, 100}));
    // "a/./b/../c.txt" is kept at a/c.txt, while folder a/b is still made on the way.
    EXPECT_EQ(tree_of(game), (std::map<std::string, std::string>{
                                 {"Data/", ""}, {"Data/kept.txt", "good"},
                                 {"a/", ""}, {"a/b/", ""}, {"a/c.txt", "inside"},
                             }));
    expect_nothing_beside_the_game_folder();
}

TEST_F(Unpacking, CreatesMissingFoldersAndTakesBothSeparators) {
    // The backslashes in the Razor name are taken as folder separators, as the tree shows.
    ASSERT_TRUE(unpack({stored_entry("ClassicUO/Data/Plugins/x.dll", "dll"),
                        stored_entry("Razor\\Profiles\\default.xml", "xml")}));
    EXPECT_EQ(tree_of(game), (std::map<std::string, std::string>{
                                 {"ClassicUO/", ""}, {"ClassicUO/Data/", ""}, {"ClassicUO/Data/Plugins/", ""},
                                 {"ClassicUO/Data/Plugins/x.dll", "dll"},
                                 {"Razor/", ""}, {"Razor/Profiles/", ""}, {"Razor/Profiles/default.xml", "xml"},
                             }));
}

TEST_F(Unpacking, RewritesExistingFilesAndTheLaterOfTwoEntriesWins) {
    // The old file is larger than the new content, so the test also proves that the file is cut to
    // the new size and not overwritten in place.
    temp.write("game/art.mul", std::string(5000, 'o'));
    ASSERT_TRUE(unpack({stored_entry("art.mul", "new"), stored_entry("twice.txt", "first"),
                        deflated_entry("twice.txt", "second"), stored_entry("empty.txt", "")}));
    EXPECT_EQ(read_file(game / "art.mul"), "new");
    EXPECT_EQ(read_file(game / "twice.txt"), "second");
    EXPECT_TRUE(fs::exists(game / "empty.txt"));
    EXPECT_EQ(fs::file_size(game / "empty.txt"), 0u);
}

TEST_F(Unpacking, AFolderEntryEndsTheUnpackingWithTheSystemsErrorAndKeepsEarlierFiles) {
    // A stored entry whose name ends in a slash is treated as a file to write, and the system's
    // EISDIR text ends the run.
    auto outcome = unpack({stored_entry("before.txt", "kept"), stored_entry("Data/", ""),
                           stored_entry("after.txt", "never")});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), std::strerror(EISDIR));
    EXPECT_EQ(read_file(game / "before.txt"), "kept");
    EXPECT_FALSE(fs::exists(game / "after.txt"));
    // Of three entries the failing second one is 66 (floor of 100·2/3), sent before its write
    // failed.
    EXPECT_EQ(progress().back(), 66) << "the failing entry's percentage went out first";
}

// Names in the game folder that are no game file: a temporary file left behind would show here.
std::vector<std::string> names_in(const fs::path& folder) {
    // Sorted, so that expected lists can be written in order; hidden part files show here as well.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Unpacking, AWrongChecksumLeavesTheOldFileAsItWasAndNoFileWhereThereWasNone) {
    struct Case {
        const char* what;
        RawEntry entry;
    };
    const std::string content(20000, 'z');
    // Each Case is a copy, because the elements of an initializer list are const and the checksum
    // below is changed.
    for (Case c : {Case{"stored", stored_entry("bad.bin", content)},
                   Case{"deflate", deflated_entry("bad.bin", content)},
                   Case{"zstandard", zstd_entry("bad.bin", content)},
                   Case{"bzip2", bzip2_entry("bad.bin", content)}}) {
        SCOPED_TRACE(c.what);
        c.entry.crc ^= 1;
        for (const bool old_file : {true, false}) {
            SCOPED_TRACE(old_file ? "replacing a file" : "a new file");
            fs::remove_all(game);
            fs::create_directory(game);
            if (old_file) temp.write("game/bad.bin", "old content");
            // later.txt must never appear, so the first bad entry ends the run.
            auto outcome = unpack({stored_entry("before.txt", "kept"), c.entry, stored_entry("later.txt", "never")});
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(), "Invalid checksum");
            // Only the old file and the one written before remain: no part file is left, and where
            // there was none, no bad.bin either.
            EXPECT_EQ(names_in(game), old_file ? (std::vector<std::string>{"bad.bin", "before.txt"})
                                               : (std::vector<std::string>{"before.txt"}));
            if (old_file) {
                EXPECT_EQ(read_file(game / "bad.bin"), "old content");
            }
        }
    }
}

TEST_F(Unpacking, RefusesWhatItCannotReadWithItsTexts) {
    // Bit 0 of the general-purpose flags marks the entry as encrypted.
    RawEntry encrypted = stored_entry("secret.txt", "xxxxxxxxxxxx");
    encrypted.flags |= 1;
    RawEntry lzma = stored_entry("x.txt", "xxxx");
    lzma.method = 14;
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"empty body", "", "invalid Zip archive: Could not find central directory end"},
        {"a web page", "<html><body>Maintenance</body></html>", "invalid Zip archive: Could not find central directory end"},
        {"an encrypted entry", raw_zip({encrypted}), "unsupported Zip archive: Password required to decrypt file"},
        {"a split archive", raw_zip({stored_entry("a.txt", "a")}, {.disk = 1}),
         "unsupported Zip archive: Support for multi-disk files is not implemented"},
        {"an LZMA entry", raw_zip({lzma}), "unsupported Zip archive: Compression method not supported"},
        {"a broken local header", raw_zip({stored_entry("a.txt", "a")}, {.break_local_signature = true}),
         "invalid Zip archive: Invalid local file header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAppHandle fresh;
        auto outcome = extract_archive(fresh, main_window, game.string() + "/", ArchiveBytes::of(c.bytes));
        ASSERT_FALSE(outcome);
        // The texts are compared exactly, prefix included.
        EXPECT_EQ(outcome.error(), c.error);
        // The page was switched to copying before the archive was looked at.
        ASSERT_GE(fresh.events().size(), 3u);
        EXPECT_EQ(fresh.events()[2], (RecordedEvent{"main", "download_speed", ""}));
    }
    // Across all six cases nothing was written into the game folder.
    EXPECT_TRUE(tree_of(game).empty());
}

TEST_F(Unpacking, ReadsEveryMethodAndZip64) {
    // A fixed seed and an alphabet of seven letters give data that compresses but is not trivial,
    // and is the same on every run.
    std::mt19937 random(7);
    std::string noise(300000, '\0');
    for (char& c : noise) c = static_cast<char>(random() % 7 + 'a');
    // The large entry is marked zip64 and the archive ends with a zip64 end record, so both paths
    // of the reader are used.
    RawEntry big64 = deflated_entry("zip64/large.bin", noise);
    big64.zip64 = true;
    const std::string zip64_archive = raw_zip({stored_entry("zip64/small.txt", "s"), big64}, {.zip64_end = true});
    // Both archives go into the same game folder; their names do not overlap.
    ASSERT_TRUE(unpack(raw_zip({stored_entry("stored.bin", noise), deflated_entry("deflate.bin", noise),
                                zstd_entry("zstd.bin", noise), bzip2_entry("bzip2.bin", noise)})));
    ASSERT_TRUE(unpack(zip64_archive));
    for (const char* name : {"stored.bin", "deflate.bin", "zstd.bin", "bzip2.bin", "zip64/large.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_file(game / name), noise);
    }
    EXPECT_EQ(read_file(game / "zip64/small.txt"), "s");
}

TEST_F(Unpacking, ZstandardDataCutShortIsAnErrorNotAFile) {
    RawEntry cut = zstd_entry("cut.bin", std::string(50000, 'q') + "tail");
    cut.data.resize(cut.data.size() / 2);
    auto outcome = unpack({cut});
    ASSERT_FALSE(outcome);
    // The decoder itself must report the cut-off data, before any checksum is compared, and its
    // text must not be empty.
    EXPECT_NE(outcome.error(), "Invalid checksum");
    EXPECT_FALSE(outcome.error().empty());
}

// ---- archives built to unpack more than they hold, or to take long to open ---------------------

TEST_F(Unpacking, RefusesEntriesThatShareTheirBytesBeforeWritingAny) {
    const RawEntry first = stored_entry("first.txt", "first");
    // 30 is the fixed size of a local file header, so this is where the second local header, that
    // of the bomb, begins.
    const std::uint64_t bomb_offset = 30 + first.name.size() + first.data.size();
    const RawEntry bomb = deflated_entry("bomb00", std::string(100000, 'b'));
    struct Case {
        const char* what;
        std::vector<RawEntry> entries;
    };
    std::vector<RawEntry> thirty_records{first, bomb};
    for (int i = 1; i < 30; ++i) {
        RawEntry copy = bomb;
        copy.name = "bomb" + std::to_string(10 + i);
        // Every copy keeps its own name but points at the bomb's local entry, so one compressed
        // stream would be unpacked thirty times.
        copy.central_local_offset = bomb_offset;
        thirty_records.push_back(copy);
    }
    RawEntry inside = stored_entry("inside", "x");
    // Ten bytes into the bomb's entry lies inside its local header, in the range already taken by
    // that entry.
    inside.central_local_offset = bomb_offset + 10;
    const Case cases[] = {
        {"thirty central records for one local entry", thirty_records},
        {"a record that points into another entry's data", {first, bomb, inside}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto outcome = unpack(c.entries);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), "invalid Zip archive: entries overlap one another");
        // Not even first.txt is written, so the overlap check runs over the whole directory first.
        EXPECT_TRUE(names_in(game).empty());
    }
}

TEST_F(Unpacking, WritesNoMoreThanAnEntryDeclaresAndRefusesOneThatHoldsMoreOrLess) {
    // A mebibyte of zeros, which every method shrinks to a few hundred bytes.
    const std::string content(1 << 20, '\0');
    struct Method {
        const char* what;
        RawEntry entry;
    };
    struct Change {
        const char* what;
        std::int64_t size_change;
        bool break_checksum;
        std::string error;
    };
    const Change changes[] = {
        {"holds more than declared", -static_cast<std::int64_t>(content.size()) + 1000, false,
         "invalid Zip archive: entry data is longer than its declared size"},
        {"holds less than declared", 1, false, "invalid Zip archive: Zip archive inconsistent"},
        {"holds less, and its checksum fails", 1, true, "Invalid checksum"},
    };
    for (const Method& m : {Method{"stored", stored_entry("big.bin", content)},
                            Method{"deflate", deflated_entry("big.bin", content)},
                            Method{"zstandard", zstd_entry("big.bin", content)},
                            Method{"bzip2", bzip2_entry("big.bin", content)}}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(m.what) + ": " + change.what);
            fs::remove_all(game);
            fs::create_directory(game);
            RawEntry entry = m.entry;
            // The change is applied in signed arithmetic so that it can be negative.
            entry.size = static_cast<std::uint64_t>(static_cast<std::int64_t>(entry.size) + change.size_change);
            if (change.break_checksum) entry.crc ^= 1;
            auto outcome = unpack({entry});
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(), change.error);
            // In every case the folder is left empty, with no part file and no cut-off target.
            EXPECT_TRUE(names_in(game).empty());
        }
    }
}

TEST_F(Unpacking, AZip64RecordThatNamesSeveralDisksIsASplitArchive) {
    const std::vector<RawEntry> entries{stored_entry("a.txt", "a")};
    // Either a count of two disks or a disk number of 1 marks a split archive; a count of one,
    // tried after the loop, is accepted.
    for (const auto& options : {testing::RawArchiveOptions{.zip64_end = true, .zip64_total_disks = 2},
                               testing::RawArchiveOptions{.zip64_end = true, .zip64_disk = 1}}) {
        SCOPED_TRACE(options.zip64_total_disks);
        auto outcome = unpack(raw_zip(entries, options));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), "unsupported Zip archive: Support for multi-disk files is not implemented");
    }
    EXPECT_TRUE(names_in(game).empty());
    ASSERT_TRUE(unpack(raw_zip(entries, {.zip64_end = true, .zip64_total_disks = 1})));
    EXPECT_EQ(read_file(game / "a.txt"), "a");
}

TEST_F(Unpacking, EndRecordsInTheCommentAreNotReadOneAfterAnother) {
    // Opened by libzip's own search, this archive of 1.8 MB keeps a core busy for minutes.
    ASSERT_TRUE(unpack(testing::archive_with_end_records_in_comment(20000, 2970, 65340)));
    const auto names = names_in(game);
    ASSERT_EQ(names.size(), 20000u);
    EXPECT_EQ(names.front(), "e00000");
    EXPECT_EQ(names.back(), "e19999");
}

TEST_F(Unpacking, AnEndRecordBehindTheLongestCommentAndMoreIsRead) {
    // The longest comment and a byte of trailing junk: more than a comment may hold follows the
    // record, which libzip still finds.
    std::string bytes = raw_zip({stored_entry("a.txt", "a")}, {.comment = std::string(0xFFFF, 'c')});
    // 0xFFFF is the largest comment an end record can declare, so the junk byte puts the record
    // out of the comment's reach.
    bytes += std::string(1, 'g');
    auto outcome = unpack(bytes);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(read_file(game / "a.txt"), "a");
}

TEST_F(Unpacking, EndRecordsBeforeTheLastOneWithinItsReachAreRefused) {
    // Stored entries of one byte named "a", "b", "c": the directory of the first two starts at 96
    // and holds 94 bytes. The last record's comment names that directory a hundred times.
    std::vector<RawEntry> entries{stored_entry("a", "x"), stored_entry("b", "x"), stored_entry("c", "x")};
    for (int i = 0; i < 100; ++i) entries.back().comment += testing::end_record(2, 94, 96);
    auto outcome = unpack(entries);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "invalid Zip archive: more than one end of central directory record");
    EXPECT_TRUE(names_in(game).empty());
}

// A tmpfs of its own, mounted in a mount namespace of this thread's own, so that nothing of it
// outlives the test whatever happens.
class SmallDisk {
public:
    SmallDisk(const fs::path& folder, std::string_view size) : folder_(folder) {
        // unshare gives this thread a mount namespace of its own. Without the privilege it fails,
        // and the test is then skipped.
        if (::unshare(CLONE_NEWNS) != 0) {
            refusal_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            refusal_ = std::string("mounts cannot be made private: ") + std::strerror(errno);
        } else if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::string(size)).c_str()) != 0) {
            refusal_ = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
        }
    }
    ~SmallDisk() {
        // The unmount is lazy (MNT_DETACH), so it succeeds even if something inside is still open,
        // and it runs only when the mount was made.
        if (refusal_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    const std::string& refusal() const { return refusal_; }

private:
    fs::path folder_;
    std::string refusal_;
};

TEST_F(Unpacking, AFullDiskLeavesTheReplacedFileWholeAndNoTemporaryFile) {
    const fs::path disk = temp.make_folder("disk");
    const SmallDisk small(disk, "8m");
    if (!small.refusal().empty()) GTEST_SKIP() << "skipped: " << small.refusal();
    const fs::path folder = disk / "game";
    fs::create_directory(folder);
    const std::string old_content(1 << 20, 'o');
    // Written through temp, this file lands on the small tmpfs, since disk is that mount.
    temp.write("disk/game/art.mul", old_content);

    // 16 MiB that Deflate shrinks to a few kilobytes, on a disk of 8 MiB.
    auto outcome = extract_archive(app, main_window, folder.string() + "/",
                                   ArchiveBytes::of(raw_zip({deflated_entry("art.mul", std::string(16 << 20, 'n'))})));
    ASSERT_FALSE(outcome);
    // The error is ENOSPC. The old file is left whole, and no part file sits beside it.
    EXPECT_EQ(outcome.error(), std::strerror(ENOSPC));
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"art.mul"});
    EXPECT_EQ(read_file(folder / "art.mul"), old_content);

    // The next download that fits goes in as usual.
    ASSERT_TRUE(extract_archive(app, main_window, folder.string() + "/",
                                ArchiveBytes::of(raw_zip({stored_entry("art.mul", "new")}))));
    EXPECT_EQ(read_file(folder / "art.mul"), "new");
}

TEST_F(Unpacking, DecodesNamesAsUtf8WhenFlaggedElseAsCodePage437) {
    RawEntry flagged = stored_entry("zażółć.txt", "utf8");
    // Bit 11 of the general-purpose flags marks the name as UTF-8.
    flagged.flags |= 1u << 11;
    // Marked as UTF-8 but ill-formed: the bad byte is replaced (libzip alone would refuse the archive).
    RawEntry ill_formed = stored_entry("a\xff" "b.txt", "replaced");
    ill_formed.flags |= 1u << 11;
    // A control character in a flagged name is kept as it is in the file name.
    RawEntry control = stored_entry("c\x01" "d.txt", "control");
    control.flags |= 1u << 11;
    RawEntry unflagged = stored_entry("\x81" "ber.txt", "cp437");  // 0x81 is ü in code page 437
    RawEntry box = stored_entry("\xC9\xCD\xBB.txt", "box");        // ╔═╗
    // A Unicode Path field with the stored name's checksum gives the name; a stale one is ignored.
    RawEntry with_path = stored_entry("sciezka.txt", "path");
    with_path.central_extra = testing::unicode_path_field("sciezka.txt", "ścieżka.txt");
    RawEntry stale_path = stored_entry("stale.txt", "stale");
    // The field's checksum is of "renamed.txt", not of the stored name, so its path is ignored and
    // the stored name stays.
    stale_path.central_extra = testing::unicode_path_field("renamed.txt", "nieaktualna.txt");
    ASSERT_TRUE(unpack({flagged, ill_formed, control, unflagged, box, with_path, stale_path}));
    EXPECT_EQ(tree_of(game), (std::map<std::string, std::string>{
                                 {"zażółć.txt", "utf8"}, {"a\uFFFDb.txt", "replaced"}, {"c\x01" "d.txt", "control"},
                                 {"über.txt", "cp437"}, {"╔═╗.txt", "box"},
                                 {"ścieżka.txt", "path"}, {"stale.txt", "stale"},
                             }));
}

TEST(CodePage437, MapsTheUpperHalfAndKeepsAscii) {
    // ASCII passes through unchanged; the bytes of the upper half map to the characters shown, and
    // 0xFF maps to U+00A0.
    EXPECT_EQ(cp437_to_utf8("Data/art.mul"), "Data/art.mul");
    EXPECT_EQ(cp437_to_utf8("\x80\x9B\xB0\xE1\xFE\xFF"), "Ç¢░ß■\u00A0");
}

mode_t mode_of(const fs::path& path) {
    // Zero-initialised, so a file that cannot be stat'ed reads as mode 0.
    struct stat status{};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST_F(Unpacking, GivesTheOwnerWriteAndTakesExecuteBitsFromUnixArchives) {
    struct Case {
        const char* name;
        std::uint16_t made_by;
        std::uint32_t recorded;
        mode_t expected;
    };
    // The rule these cases show is the recorded bits & 0755, plus owner write. 0444 gives 0644,
    // 06777 gives 0755, and 01700 gives 0700. A link, zero bits or a non-Unix entry get no
    // recorded mode.
    const Case cases[] = {
        {"client", testing::made_on_unix, 0100755, 0755},
        {"readonly", testing::made_on_unix, 0100444, 0644},
        {"setuid", testing::made_on_unix, 0106777, 0755},   // no set-ID bits, no write for others
        {"sticky", testing::made_on_unix, 0101700, 0700},
        {"link", testing::made_on_unix, 0120777, 0},        // a link's bits say nothing of a file
        {"nobits", testing::made_on_unix, 0, 0},
        {"fat", testing::made_on_fat, 0x01, 0},             // DOS read-only attribute
    };
    std::vector<RawEntry> entries;
    for (const Case& c : cases) {
        RawEntry e = stored_entry(c.name, "x");
        e.made_by = c.made_by;
        // A Unix mode sits in the high 16 bits of the external attributes; a FAT entry's
        // attributes are stored as they are.
        e.external = c.made_by == testing::made_on_unix ? c.recorded << 16 : c.recorded;
        entries.push_back(e);
    }
    // umask has no read-only form, so it is set and at once set back to find the current mask.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(unpack(entries));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without usable recorded bits the file keeps the mode it was created with.
        const mode_t expected = c.expected ? c.expected : ((0666 & ~mask) | 0600);
        EXPECT_EQ(mode_of(game / c.name), expected);
    }
}

TEST_F(Unpacking, FoldersThatCannotBeMadeGiveTheirText) {
    temp.write("game/a.txt", "a file where a folder is needed");
    auto outcome = unpack({stored_entry("a.txt/sub/f.txt", "x")});
    ASSERT_FALSE(outcome);
    // The file a.txt blocks the folder of that name, so the system gives ENOTDIR. The second check
    // shows the same format for any other error code.
    EXPECT_EQ(outcome.error(), "Failed to create directories: " + std::string(std::strerror(ENOTDIR)));
    EXPECT_EQ(create_dir_error_text(std::make_error_code(std::errc::permission_denied)),
              "Failed to create directories: Permission denied");
}

TEST_F(Unpacking, ARefusedEventEndsTheUnpackingWithItsText) {
    // The fake handle refuses every emit with this text, so the first event already fails and no
    // entry is reached.
    app.refuse_emit = "window is gone";
    auto outcome = unpack({stored_entry("a.txt", "a")});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "window is gone");
    EXPECT_FALSE(fs::exists(game / "a.txt"));
}

TEST(ArchiveBytes, KeepsTheBytesInOrderAcrossBlocks) {
    // Two full blocks plus a remainder, so three fragments are expected.
    std::string bytes(ArchiveBytes::block_size * 2 + 12345, '\0');
    std::mt19937 random(3);
    for (char& c : bytes) c = static_cast<char>(random());
    ArchiveBytes archive;
    // Pieces of odd sizes, as a network gives them.
    for (std::size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece * 7 % 40000 + 1)
        archive.append(std::span<const char>(bytes.data() + at, std::min(piece, bytes.size() - at)));
    EXPECT_EQ(archive.size(), bytes.size());
    std::string joined;
    for (auto part : archive.fragments()) joined.append(reinterpret_cast<const char*>(part.data()), part.size());
    EXPECT_EQ(joined, bytes);
    EXPECT_EQ(archive.fragments().size(), 3u);

    std::string middle(100, '\0');
    // This read starts 50 bytes before the first boundary and ends 50 bytes after it.
    ASSERT_TRUE(archive.read_at(ArchiveBytes::block_size - 50, std::as_writable_bytes(std::span(middle))));
    EXPECT_EQ(middle, bytes.substr(ArchiveBytes::block_size - 50, 100));
    // A read of 100 bytes from ten bytes before the end runs past the end, and is refused.
    EXPECT_FALSE(archive.read_at(bytes.size() - 10, std::as_writable_bytes(std::span(middle))));
}

TEST_F(Unpacking, AnArchiveSpreadOverManyBlocksUnpacks) {
    std::string noise(ArchiveBytes::block_size * 3, '\0');
    std::mt19937 random(5);
    for (char& c : noise) c = static_cast<char>(random());
    const std::string bytes = raw_zip({stored_entry("one.bin", noise), deflated_entry("two.bin", noise)});
    ArchiveBytes archive;
    // Appended in pieces of 16384 bytes, so the entries' data spans several blocks.
    for (std::size_t at = 0; at < bytes.size(); at += 16384)
        archive.append(std::span<const char>(bytes.data() + at, std::min<std::size_t>(16384, bytes.size() - at)));
    ASSERT_TRUE(extract_archive(app, main_window, game.string() + "/", std::move(archive)));
    EXPECT_EQ(read_file(game / "one.bin"), noise);
    EXPECT_EQ(read_file(game / "two.bin"), noise);
}

// The id of a process that has ended and been reaped: no process runs under it (until the system
// gives it out again, which it does only after going round every other free id).
std::uint32_t ended_process_id() {
    for (;;) {
        // The child exits at once and is reaped. kill with signal 0 then reports ESRCH only when
        // no process holds the id, and otherwise the loop forks again.
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        if (child < 0) throw std::runtime_error("fork failed");
        ::waitpid(child, nullptr, 0);
        if (::kill(child, 0) != 0 && errno == ESRCH) return static_cast<std::uint32_t>(child);
    }
}

TEST_F(Unpacking, FirstRemovesThePartFilesOfLaunchersThatNoLongerRunAndNothingElse) {
    const std::uint32_t ended = ended_process_id();
    const std::uint32_t running = static_cast<std::uint32_t>(::getpid());
    const auto part = [](std::uint32_t process, std::uint64_t n) { return platform::part_file_name(process, n); };
    const fs::path outside = temp.make_folder("outside");
    temp.write("outside/target.txt", "not the game's");
    // A part-file name beyond a link to a folder: it must survive, so the cleanup does not follow
    // links.
    temp.write("outside/" + part(ended, 90), "beyond a link");

    // `held`: locked as the writer of a part file holds it while it writes (here by this test, as
    // by another launcher).
    enum class Kind { file, held, folder, link_to_file, link_to_folder, others_file };
    struct Case {
        std::string path;  // in the game folder
        Kind kind;
        bool kept;
    };
    std::vector<Case> cases = {
        {part(ended, 0), Kind::file, false},
        {"ClassicUO/Data/Client/" + part(ended, 12), Kind::file, false},
        {"a/b/c/d/e/f/" + part(ended, 3), Kind::file, false},
        // Named after a process that runs, but held by no writer: the id was given out again, or
        // repeats (every launcher in a PID namespace may have the same one, this one's here).
        {part(running, 0), Kind::file, false},
        {part(1, 3), Kind::file, false},
        // A writer at work, whether its process is seen here or not (another PID namespace).
        {"ClassicUO/" + part(running, 7), Kind::held, true},
        {"Data/" + part(ended, 8), Kind::held, true},
        {".morvane-x", Kind::file, true},
        {part(ended, 1) + ".old", Kind::file, true},
        {".morvane-0" + std::to_string(ended) + "-1.part", Kind::file, true},
        {part(ended, 2).substr(1), Kind::file, true},
        {"ClassicUO/art.mul", Kind::file, true},
        {part(ended, 4), Kind::folder, true},
        {part(ended, 5), Kind::link_to_file, true},
        {"linked", Kind::link_to_folder, true},
    };
    // Only root can give a file to another user.
    if (::geteuid() == 0) cases.push_back({"Data/" + part(ended, 6), Kind::others_file, true});

    std::vector<platform::FileHandle> holders;
    for (const Case& c : cases) {
        const fs::path path = game / c.path;
        fs::create_directories(path.parent_path());
        switch (c.kind) {
            case Kind::file: temp.write(fs::path("game") / c.path, "left"); break;
            case Kind::held:
                temp.write(fs::path("game") / c.path, "being written");
                // The lock is taken on a separate open descriptor, and holders keeps each one open
                // until the test ends.
                holders.emplace_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
                ASSERT_EQ(::flock(static_cast<int>(holders.back().get()), LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
                break;
            case Kind::folder:
                fs::create_directory(path);
                temp.write(fs::path("game") / c.path / "inside.txt", "in a folder");
                break;
            case Kind::link_to_file: fs::create_symlink(outside / "target.txt", path); break;
            case Kind::link_to_folder: fs::create_directory_symlink(outside, path); break;
            case Kind::others_file:
                temp.write(fs::path("game") / c.path, "another user's");
                // The owner is changed to another user and group id, which only works as root.
                ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << std::strerror(errno);
                break;
        }
    }

    // And this launcher's own entry being written meanwhile (a second download's, say).
    fs::create_directories(game / "Data");
    // A part file still being written by this process through OutputFile; it must survive the
    // cleanup and commit afterwards.
    auto writing = platform::OutputFile::create_for((game / "Data/being written.mul").string());
    ASSERT_TRUE(writing) << writing.error();
    const std::string written = "written meanwhile";
    ASSERT_TRUE(writing->write_all(std::as_bytes(std::span(written))));

    ASSERT_TRUE(unpack({stored_entry("new.txt", "new")}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // symlink_status checks each link itself, not its target, so kept links count even where
        // the target is gone.
        EXPECT_EQ(fs::exists(fs::symlink_status(game / c.path)), c.kept);
    }
    ASSERT_TRUE(writing->commit());
    // The commit after the cleanup still puts the written content at the target name.
    EXPECT_EQ(read_file(game / "Data/being written.mul"), written);
    EXPECT_TRUE(fs::exists(game / part(ended, 4) / "inside.txt"));
    EXPECT_EQ(read_file(outside / "target.txt"), "not the game's");
    EXPECT_TRUE(fs::exists(outside / part(ended, 90)));
    EXPECT_EQ(read_file(game / "new.txt"), "new");
}

// Once writing has ended (the end of the run), in a process of its own: the end is for good.
int end_of_writing_in_this_process(const fs::path& game) {
    // Failures are printed and counted, not asserted, because this runs in a child process, where
    // only the exit code reaches the test.
    int failures = 0;
    const auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
        }
    };
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(game)) found.push_back(entry.path().filename());
        return found;
    };
    auto file = platform::OutputFile::create_for((game / "large.bin").string());
    check(file.has_value(), "an output file is created while writing goes on");
    if (!file) return 1;
    const std::string data(100000, 'd');
    check(file->write_all(std::as_bytes(std::span(data))).has_value(), "its data is written");
    const auto before = names();
    // part_file_process reads the process id back out of the part-file name.
    check(before.size() == 1 && platform::part_file_process(before.front()) == static_cast<std::uint32_t>(::getpid()),
          "its part file is there, of this process");

    // After this call the part file is gone at once, and every later output file and commit fails
    // with writing_ended_text.
    platform::end_output_files();
    check(names().empty(), "the end removes the part file being written");
    (void)file->write_all(std::as_bytes(std::span(data)));
    const auto committed = file->commit();
    check(!committed && committed.error() == platform::writing_ended_text, "its commit comes to nothing");
    check(names().empty(), "nothing takes the target's place");

    const auto later = platform::OutputFile::create_for((game / "later.bin").string());
    check(!later && later.error() == platform::writing_ended_text, "no output file is created after the end");
    FakeAppHandle app;
    // extract_archive also fails with the same text, so an unpacking cannot begin after the end.
    const auto unpacked = extract_archive(app, main_window, game.string() + "/",
                                          ArchiveBytes::of(raw_zip({stored_entry("after.txt", "x")})));
    check(!unpacked && unpacked.error() == platform::writing_ended_text, "an unpacking after the end writes nothing");
    check(names().empty(), "the game folder stays empty");
    return failures == 0 ? 0 : 1;
}

// The check in a child process, which removes its own folder: it ends without running destructors.
[[noreturn]] void end_writing_in_a_child() {
    int status = 1;
    {
        const TempDir temp;
        status = end_of_writing_in_this_process(temp.make_folder("game"));
    }
    std::_Exit(status);
}

TEST(EndOfWriting, RemovesThePartFileBeingWrittenAndLetsNoOtherBegin) {
    // The child runs this test alone, started afresh: no other test's threads are copied into it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(end_writing_in_a_child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace morvane
