/*
 * Checks SHA-256 digests of files in the game folder under the app's data folder. calculate_sha256
 * resolves a relative path from that folder and refuses any path that leads outside it or cannot
 * be opened, sha256_of_file digests a path directly, and sha256_of_stream digests whatever a read
 * callback fills in, one buffer at a time. GameFolder points a fake app handle at a temporary
 * folder and writes fixtures under the game folder. Failures come back as fixed texts, and several
 * tests rely on Linux features: FIFOs, /proc/self/mem and /proc/self/fd.
 */
#include "files/digest.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "fake_app_handle.hpp"
#include "platform/files.hpp"
#include "temp_dir.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// The content of the digest fixtures: byte i is (7 i + 3) mod 251, a pattern without a period of
// 4096 so a block boundary in the wrong place shows in the digest.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // Bytes take values 0 to 250; for example, byte 36 is (252 + 3) mod 251 = 4.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
    return bytes;
}

class GameFolder {
public:
    // Pointing data_dir at the temporary folder is what makes calculate_sha256 resolve paths under
    // it.
    GameFolder() { app.data_dir = data.path().string(); }
    fs::path write(const fs::path& relative, std::string_view content = "") {
        // Fixtures go under the game folder's name because the paths given to digest are read
        // relative to that folder, not to the data folder.
        return data.write(fs::path("Ultima Online - Morvane") / relative, content);
    }
    fs::path folder() const { return data.path() / "Ultima Online - Morvane"; }
    std::expected<std::string, std::string> digest(const std::string& file_path) {
        return calculate_sha256(file_path, app);
    }

    testing::TempDir data;
    testing::FakeAppHandle app;
};

TEST(CalculateSha256Test, DigestsAroundTheBlockSizeMatchSha256sum) {
    // Expected values from `sha256sum` over the same bytes.
    struct Case {
        std::size_t size;
        std::string_view digest;
    };
    // The sizes sit just under, at and just over 4096 bytes, and at twice that, so reads that fill
    // the buffer exactly, fall one short or spill one byte are all covered.
    const Case cases[] = {
        {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {1, "084fed08b978af4d7d196a7446a86b58009e636b611db16211b65a9aadff29c5"},
        {4095, "fda2f7f5982479f182905d154d243e353b007c614849a520148f83fd1ece4abb"},
        {4096, "0d356260eaf09e3b3dc81a65b2ad2399aa7c4921c0274bd2cbb54c2a21c46e3b"},
        {4097, "9f8f38391dce2bc8d9a3159814ebe32f082b9a7af31cf342dc5f2785d6e00bed"},
        {8192, "c476a00d8b74e4d2fe350d8447e37bb4e0da1b30b0944db5f818b23b7df3c911"},
    };
    GameFolder game;
    for (const auto& c : cases) {
        const std::string name = "file-" + std::to_string(c.size) + ".bin";
        // Each size gets its own file name, so one case cannot read another case's bytes.
        game.write(name, pattern(c.size));
        EXPECT_EQ(game.digest(name), c.digest) << c.size << " bytes";
    }
}

TEST(CalculateSha256Test, ReachesFilesInSubFoldersThroughSlashes) {
    GameFolder game;
    game.write("ClassicUO/Data/Client/art.mul", pattern(1));
    EXPECT_EQ(game.digest("ClassicUO/Data/Client/art.mul"),
              "084fed08b978af4d7d196a7446a86b58009e636b611db16211b65a9aadff29c5");
}

TEST(CalculateSha256Test, FailuresGiveTheirTexts) {
    GameFolder game;
    game.write("ClassicUO/ClassicUO.exe", "x");
    ASSERT_EQ(::mkfifo((game.folder() / "pipe").c_str(), 0600), 0);
    fs::create_symlink(game.folder() / "nothing", game.folder() / "broken");
    // A missing file, a directory with and without a trailing slash, the empty path (the game
    // folder itself), a FIFO and a dangling link all give the same text; a plain blocking open of
    // a FIFO would wait for a writer, so this also shows the call returns.
    for (const char* path : {"missing.bin", "ClassicUO", "ClassicUO/", "", "pipe", "broken"}) {
        EXPECT_EQ(game.digest(path).error(), "Could not open file") << '"' << path << '"';
    }

    // A fake handle with no data folder set gives a different text from a file that will not open.
    testing::FakeAppHandle no_folder;
    EXPECT_EQ(calculate_sha256("a.txt", no_folder).error(), "no resource dir");
}

TEST(CalculateSha256Test, PathsLeadingOutOfTheGameFolderAreNotOpened) {
    GameFolder game;
    // A real file beside the game folder, reachable by each path below if it were joined blindly.
    game.data.write("secret.txt", "x");
    // The file is first digested by absolute path, so the refusals below come from the folder rule
    // and not from a missing file.
    const std::string absolute = (game.data.path() / "secret.txt").string();
    ASSERT_TRUE(sha256_of_file(absolute).has_value());
    // The cases cover absolute paths, climbing with "..", Windows drive, backslash and UNC forms,
    // and a NUL followed by a climb; the length 23 (6 + 1 + 16) keeps the bytes after the NUL in
    // the string.
    for (std::string path : {absolute, std::string("../secret.txt"), std::string("a/../../secret.txt"),
                             std::string("..\\secret.txt"), std::string("C:\\secret.txt"),
                             std::string("\\\\server\\share\\secret.txt"), std::string("/etc/hostname"),
                             std::string("ok.txt\0../../secret.txt", 23)}) {
        EXPECT_EQ(game.digest(path).error(), "Could not open file") << path;
    }
    // Climbing down and back up again stays inside.
    game.write("a/../inside.txt", "");
    // The ".." only undoes the "a" before it, so the path stays in the game folder and is
    // digested.
    EXPECT_TRUE(game.digest("a/../inside.txt").has_value());
}

TEST(CalculateSha256Test, AFileThatMayNotBeReadDoesNotOpen) {
    // Root passes permission checks, so the file would open and the test could not fail.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    GameFolder game;
    const auto file = game.write("locked.bin", "x");
    // No permission bits are left, including the owner's read bit.
    fs::permissions(file, fs::perms::none);
    EXPECT_EQ(game.digest("locked.bin").error(), "Could not open file");
}

TEST(CalculateSha256Test, AFileWhoseReadFailsGivesErrorReadingFile) {
    // Reading a process's memory at offset 0 fails: a file that opens and then cannot be read.
    GameFolder game;
    // Writing a file creates the game folder, so the link can be made inside it.
    game.write("placeholder");
    // The link lies in the game folder; the test expects a read error rather than an open error,
    // so the file behind the link is opened.
    fs::create_symlink("/proc/self/mem", game.folder() / "mem");
    // Some systems refuse to open the file at all, and then there is nothing to test.
    if (!platform::ReadOnlyFile::open((game.folder() / "mem").string())) {
        GTEST_SKIP() << "/proc/self/mem does not open here";
    }
    EXPECT_EQ(game.digest("mem").error(), "Error reading file");
}

TEST(Sha256OfStreamTest, FeedsExactlyTheBytesOfEachReadAndOnlyAZeroReadEnds) {
    // Short reads of uneven sizes before the end: "abc" as "a", then "bc".
    const std::vector<std::string> pieces = {"a", "bc"};
    std::size_t next = 0;
    int zero_reads = 0;
    // The callback gets a buffer of digest_block_size bytes on each call and returns how many
    // bytes it filled in; 0 means the end and nullopt means a failed read.
    auto digest = sha256_of_stream([&](std::span<std::byte> buffer) -> std::optional<std::size_t> {
        EXPECT_EQ(buffer.size(), digest_block_size);
        if (next == pieces.size()) {
            ++zero_reads;
            return 0;
        }
        const std::string& piece = pieces[next++];
        std::memcpy(buffer.data(), piece.data(), piece.size());
        return piece.size();
    });
    // The digest must match the joined pieces, so only each read's returned count may be fed, not
    // the whole buffer.
    EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // One zero-length read ends the stream, and the callback is not called again after it.
    EXPECT_EQ(zero_reads, 1);
}

TEST(Sha256OfStreamTest, AReadThatFailsMidwayIsNotRetried) {
    int reads = 0;
    auto digest = sha256_of_stream([&](std::span<std::byte> buffer) -> std::optional<std::size_t> {
        // The first read fills the buffer and the second fails; a count of 2 shows the failure
        // ends the digest with no retry.
        if (++reads == 1) return buffer.size();
        return std::nullopt;
    });
    EXPECT_EQ(digest.error(), "Error reading file");
    EXPECT_EQ(reads, 2);
}

TEST(Sha256OfFileTest, TheFileIsClosedOnEveryRoad) {
    GameFolder game;
    game.write("a.bin", pattern(10000));
    // Counts this process's open descriptors; the directory iterator holds one of its own while
    // counting, equally in both counts.
    const auto open_descriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = open_descriptors();
    // Twenty rounds of success, a missing file and the empty path would let a leak of even one
    // descriptor per call show up.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(game.digest("a.bin").has_value());
        ASSERT_FALSE(game.digest("missing").has_value());
        ASSERT_FALSE(game.digest("").has_value());
    }
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace morvane
