// Real archives from two ZIP libraries' test suites, each with the outcome it must have here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "fake_app_handle.hpp"
#include "files/archive.hpp"
#include "temp_dir.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeAppHandle;
using testing::TempDir;

// Every archive path in the tables below is relative to this folder, whose location is fixed when
// the build is configured.
const fs::path fixtures_dir = MORVANE_ZIP_FIXTURES_DIR;

// Decides whether a test also runs unzip on the archive and compares the two trees; with our_own
// only the listed names and the error text are checked.
enum Reference {
    same_as_unzip,  // the tree is the one `unzip` makes of the archive, byte for byte
    our_own,        // the files listed; where unzip differs, the comment says why
};

// One row per fixture archive, handed to the parameterised test below.
struct Expectation {
    const char* archive;  // below the fixtures folder
    // Compared as exact text with the outcome's error; an empty text means the extraction must
    // succeed.
    const char* error;    // "" when it unpacks
    // Compared with the keys of files_below, a std::map, so the list must be in byte-wise sorted
    // order; folders never appear in it, only files and links.
    std::vector<std::string> files;  // what is on disk afterwards, in sorted order
    Reference reference;
};

// Archives that unpack.
const std::vector<Expectation> unpacked = {
    {"libzip/encrypt-none.zip", "", {"encrypted", "plain"}, same_as_unzip},
    {"libzip/filename_duplicate.zip", "", {"test1"}, same_as_unzip},
    {"libzip/firstsecond-split-stored.zip", "", {"first", "second"}, same_as_unzip},
    {"libzip/incons-archive-comment-shorter.zip", "", {"a"}, same_as_unzip},
    {"libzip/incons-central-date.zip", "", {"a"}, same_as_unzip},
    {"libzip/incons-central-file-comment-utf8-ascii.zip", "", {"test"}, same_as_unzip},
    {"libzip/incons-ef-local-dupe-utf8comment.zip", "", {"test"}, same_as_unzip},
    {"libzip/incons-ef-local-dupe-utf8name.zip", "", {"test"}, same_as_unzip},
    // unzip stops at the doubled local ZIP64 field
    {"libzip/incons-ef-local-dupe-zip64-v1.zip", "", {"-"}, our_own},
    {"libzip/incons-ef-local-dupe-zip64-v2.zip", "", {"-"}, same_as_unzip},
    {"libzip/incons-ef-local-id-size.zip", "", {"a"}, same_as_unzip},
    {"libzip/incons-ef-local-id.zip", "", {"a"}, same_as_unzip},
    {"libzip/incons-ef-local-utf8name-ascii.zip", "", {"test"}, same_as_unzip},
    {"libzip/incons-eocd64-gap.zip", "", {"-"}, same_as_unzip},
    // unzip refuses the ZIP64 end record; libzip reads it
    {"libzip/incons-eocd64.zip", "", {"-"}, our_own},
    // a name holding a NUL is skipped; unzip cuts it short
    {"libzip/incons-filename-nul-byte.zip", "", {}, our_own},
    {"libzip/incons-gap-before-cd.zip", "", {"test"}, same_as_unzip},
    {"libzip/incons-gap-before-eocd.zip", "", {"test"}, same_as_unzip},
    {"libzip/incons-gap-before-local.zip", "", {"test1", "test2"}, same_as_unzip},
    // the central directory decides; unzip trusts the local header
    {"libzip/incons-local-compression-method.zip", "", {"a"}, our_own},
    // the central directory decides; unzip trusts the local header
    {"libzip/incons-local-compsize-larger.zip", "", {"a"}, our_own},
    // the central directory decides; unzip trusts the local header
    {"libzip/incons-local-compsize-smaller.zip", "", {"aaaaaaaaa"}, our_own},
    {"libzip/incons-local-crc.zip", "", {"a"}, same_as_unzip},
    {"libzip/incons-local-filename-missing.zip", "", {"a"}, same_as_unzip},
    {"libzip/incons-local-filename.zip", "", {"a"}, same_as_unzip},
    {"libzip/incons-local-size-larger.zip", "", {"a"}, same_as_unzip},
    {"libzip/incons-streamed-2.zip", "", {"-"}, same_as_unzip},
    {"libzip/incons-streamed.zip", "", {"-"}, same_as_unzip},
    {"libzip/incons-trailing-garbage.zip", "", {"test"}, same_as_unzip},
    {"libzip/manyfiles-zip.zip", "", {"manyfiles-133000.zip", "manyfiles-65536.zip", "manyfiles-fewer.zip", "manyfiles-more.zip", "manyfiles-zip64-modulo.zip", "manyfiles-zip64.zip", "manyfiles.zip"}, same_as_unzip},
    {"libzip/stored-no-eos.zip", "", {"testfile-with-eos.data"}, same_as_unzip},
    {"libzip/streamed-zip64.zip", "", {"-"}, same_as_unzip},
    {"libzip/streamed.zip", "", {"-"}, same_as_unzip},
    // unmarked names are code page 437 (unzip keeps the bytes); "\\" separates folders
    {"libzip/test-cp437.zip", "", {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", "\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f ", "!\"#$%&'()*+,-./0", "123456789:;<=>?@", "ABCDEFGHIJKLMNOP", "QRSTUVWXYZ[/]^_`", "abcdefghijklmnop", "qrstuvwxyz{|}~\x7fÇ", "±≥≤⌠⌡÷≈°∙·√ⁿ²■  ", "ßΓπΣσµτΦΘΩδ∞φε∩≡", "æÆôöòûùÿÖÜ¢£¥₧ƒá", "íóúñÑªº¿⌐¬½¼¡«»░", "üéâäàåçêëèïîìÄÅÉ", "┴┬├─┼╞╟╚╔╩╦╠═╬╧╨", "╤╥╙╘╒╓╫╪┘┌█▄▌▐▀α", "▒▓│┤╡╢╖╕╣║╗╝╜╛┐└"}, our_own},
    // UTF-8 bytes without the flag read as code page 437
    {"libzip/test-utf8-unmarked.zip", "", {"├ä├û├£├ñ├╢├╝├ƒ─ç├º─ë├⌐├¿├¬├½─ô"}, our_own},
    {"libzip/test-utf8.zip", "", {"ÄÖÜäöüßćçĉéèêëē"}, same_as_unzip},
    {"libzip/testbzip2.zip", "", {"abac-repeat.txt"}, same_as_unzip},
    {"libzip/testdeflated.zip", "", {"abac-repeat.txt"}, same_as_unzip},
    {"libzip/testempty.zip", "", {}, same_as_unzip},
    {"libzip/testfile-UTF8.zip", "", {"ÄÖÜßäöü"}, same_as_unzip},
    // unmarked names are code page 437; unzip keeps the bytes
    {"libzip/testfile-cp437.zip", "", {"üéâäàåçêëèïîìÄÅÉ"}, our_own},
    {"libzip/testfile-stored-dos.zip", "", {"abac-repeat.txt"}, same_as_unzip},
    // Zstandard, which unzip cannot read
    {"libzip/testfile-zstd.zip", "", {"abac-repeat.txt"}, our_own},
    {"libzip/testfile.zip", "", {"testfile.txt"}, same_as_unzip},
    {"libzip/teststored.zip", "", {"abac-repeat.txt"}, same_as_unzip},
    {"libzip/zip64-3mf.zip", "", {"-"}, same_as_unzip},
    {"libzip/zip64.zip", "", {"-"}, same_as_unzip},
    {"zip2/chinese.zip", "", {"七个房间.txt"}, same_as_unzip},
    {"zip2/comment_garbage.zip", "", {}, same_as_unzip},
    {"zip2/data_descriptor.zip", "", {"hello.txt"}, same_as_unzip},
    {"zip2/linux-7z.zip", "", {"你好.txt"}, same_as_unzip},
    {"zip2/mimetype.zip", "", {"mimetype"}, same_as_unzip},
    {"zip2/misaligned_comment.zip", "", {}, same_as_unzip},
    // unmarked names are code page 437; unzip keeps the bytes
    {"zip2/non_utf8.zip", "", {"ô·ò╢", "╓╨╬─"}, our_own},
    // a link entry becomes a plain file holding the target; no links are made
    {"zip2/symlink.zip", "", {"bar"}, our_own},
    {"zip2/windows-7zip.zip", "", {"你好.txt"}, same_as_unzip},
};

// Archives that end with a failure text; the files listed were written before it. The failing
// entry itself leaves no file: it is put in place only once it is complete and its checksum holds.
const std::vector<Expectation> refused = {
    {"libzip/bogus.zip", "invalid Zip archive: Could not find central directory end", {}, our_own},
    {"libzip/broken.zip", "Invalid checksum", {"storedok"}, our_own},
    {"libzip/encrypt-aes128.zip", "unsupported Zip archive: Password required to decrypt file", {"plain"}, our_own},
    {"libzip/encrypt.zip", "unsupported Zip archive: Password required to decrypt file", {}, our_own},
    {"libzip/filename_empty.zip", "Is a directory", {}, our_own},
    {"libzip/incons-archive-comment-longer.zip", "invalid Zip archive: Zip archive inconsistent", {}, our_own},
    {"libzip/incons-cdoffset.zip", "invalid Zip archive: Zip archive inconsistent", {}, our_own},
    {"libzip/incons-cdsize-large.zip", "invalid Zip archive: Zip archive inconsistent", {}, our_own},
    {"libzip/incons-cdsize-small.zip", "invalid Zip archive: Zip archive inconsistent", {}, our_own},
    {"libzip/incons-central-compression-method.zip", "Invalid checksum", {}, our_own},
    {"libzip/incons-central-compsize-larger-toolarge.zip", "invalid Zip archive: entry data is longer than its declared size", {}, our_own},
    {"libzip/incons-central-compsize-larger.zip", "invalid Zip archive: entry data is longer than its declared size", {}, our_own},
    {"libzip/incons-central-compsize-smaller.zip", "Invalid checksum", {}, our_own},
    {"libzip/incons-central-crc.zip", "Invalid checksum", {}, our_own},
    {"libzip/incons-central-file-comment-longer.zip", "invalid Zip archive: Zip archive inconsistent", {}, our_own},
    {"libzip/incons-central-file-comment-shorter.zip", "invalid Zip archive: Zip archive inconsistent", {}, our_own},
    {"libzip/incons-central-magic-bad.zip", "invalid Zip archive: Could not find central directory end", {}, our_own},
    {"libzip/incons-central-magic-bad2.zip", "invalid Zip archive: Could not find central directory end", {}, our_own},
    {"libzip/incons-central-size-larger.zip", "invalid Zip archive: Zip archive inconsistent", {}, our_own},
    {"libzip/incons-data.zip", "Invalid checksum", {}, our_own},
    {"libzip/incons-ef-central-size-wrong.zip", "invalid Zip archive: Zip archive inconsistent", {}, our_own},
    {"libzip/incons-ef-local-size.zip", "Invalid checksum", {}, our_own},
    {"libzip/incons-eocd-magic-bad.zip", "invalid Zip archive: Could not find central directory end", {}, our_own},
    {"libzip/incons-file-count-high.zip", "invalid Zip archive: Zip archive inconsistent", {}, our_own},
    {"libzip/incons-file-count-low.zip", "invalid Zip archive: Zip archive inconsistent", {}, our_own},
    {"libzip/incons-file-count-overflow.zip", "invalid Zip archive: Zip archive inconsistent", {}, our_own},
    {"libzip/incons-local-filename-long.zip", "invalid Zip archive: Invalid argument", {}, our_own},
    {"libzip/incons-local-filename-short.zip", "Invalid checksum", {}, our_own},
    {"libzip/incons-local-magic-bad.zip", "invalid Zip archive: Invalid local file header", {}, our_own},
    {"libzip/incons-stored-size.zip", "invalid Zip archive: entry data is longer than its declared size", {}, our_own},
    {"libzip/incons-zip64-checkcons-overflow.zip", "invalid Zip archive: Zip archive inconsistent", {}, our_own},
    {"libzip/junk-at-end.zip", "Is a directory", {"test"}, our_own},
    {"libzip/junk-at-start.zip", "invalid Zip archive: Could not find central directory end", {}, our_own},
    {"libzip/multidisk.zip", "unsupported Zip archive: Support for multi-disk files is not implemented", {}, our_own},
    {"libzip/test.zip", "Is a directory", {"test"}, our_own},
    {"libzip/testbzip2broken.zip", "Compressed data invalid", {}, our_own},
    {"libzip/testdir.zip", "Is a directory", {}, our_own},
    {"libzip/testfile-lzma.zip", "unsupported Zip archive: Compression method not supported", {}, our_own},
    {"libzip/testfile-truncated.zip", "invalid Zip archive: Could not find central directory end", {}, our_own},
    {"libzip/testfile-xz.zip", "unsupported Zip archive: Compression method not supported", {}, our_own},
    {"zip2/aes_archive.zip", "unsupported Zip archive: Password required to decrypt file", {}, our_own},
    {"zip2/deflate64.zip", "unsupported Zip archive: Compression method not supported", {}, our_own},
    {"zip2/files_and_dirs.zip", "Is a directory", {"file0.txt"}, our_own},
    {"zip2/ignore_encryption_flag.zip", "unsupported Zip archive: Password required to decrypt file", {}, our_own},
    {"zip2/invalid_offset.zip", "invalid Zip archive: Zip archive inconsistent", {}, our_own},
    {"zip2/invalid_offset2.zip", "invalid Zip archive: Zip archive inconsistent", {}, our_own},
    {"zip2/lzma.zip", "unsupported Zip archive: Compression method not supported", {}, our_own},
    {"zip2/ppmd.zip", "unsupported Zip archive: Compression method not supported", {}, our_own},
    {"zip2/xz.zip", "unsupported Zip archive: Compression method not supported", {}, our_own},
    {"zip2/zip64_demo.zip", "invalid Zip archive: Zip archive inconsistent", {}, our_own},
    {"zip2/zip64_magic_in_filename_1.zip", "invalid Zip archive: Zip archive inconsistent", {}, our_own},
    {"zip2/zip64_magic_in_filename_4.zip", "invalid Zip archive: Zip archive inconsistent", {}, our_own},
};

// Reads the whole file as raw bytes, with the buffer sized by fs::file_size (which throws when the
// path is missing) and no newline translation.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string content(fs::file_size(path), '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    return content;
}

// Every file below the folder with its content; links are listed as such, never followed.
std::map<std::string, std::string> files_below(const fs::path& root) {
    // Keyed by path relative to root, so iteration, and therefore any list of names taken from it,
    // is in sorted order.
    std::map<std::string, std::string> files;
    // recursive_directory_iterator does not descend through folder links by default, so a link to
    // a folder is recorded as a link and not walked.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // For example, root /t/game and entry /t/game/a/b.txt give the key "a/b.txt".
        const std::string relative = entry.path().lexically_relative(root).string();
        // The link test comes first because is_regular_file follows links and would read the
        // target instead.
        if (entry.is_symlink()) files[relative] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) files[relative] = read_file(entry.path());
    }
    // Folders and other kinds such as pipes leave no key, so an empty folder does not show in the
    // result.
    return files;
}

// Wraps the path in single quotes for the shell and turns each quote inside it into '\'' (close,
// escaped quote, reopen), so a'b becomes 'a'\''b'.
std::string shell_quoted(const fs::path& path) {
    std::string text = "'";
    for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// Builds the reference tree: unzip extracts the archive into `into`, and the result is read back
// in the same form files_below gives for our own extraction, so one comparison covers names and
// bytes.
std::map<std::string, std::string> unzip_tree(const fs::path& archive, const fs::path& into) {
    // The folder must exist for the cd in the command; unzip gets -o so it overwrites without
    // asking and reads stdin from /dev/null so it cannot wait for an answer.
    fs::create_directories(into);
    // unzip's exit status is ignored: it warns about several of these archives and still writes.
    const std::string command = "cd " + shell_quoted(into) + " && LC_ALL=C.UTF-8 unzip -o -q " + shell_quoted(archive) +
                                " </dev/null >/dev/null 2>&1";
    (void)std::system(command.c_str());
    return files_below(into);
}

// Both tables are instantiated on this one test.
class Fixture : public ::testing::TestWithParam<Expectation> {};

TEST_P(Fixture, HasItsOutcomeAndWritesOnlyInsideTheGameFolder) {
    const Expectation& expected = GetParam();
    const fs::path archive = fixtures_dir / expected.archive;
    // A missing fixture stops this case here instead of showing up as a wrong error text.
    ASSERT_TRUE(fs::is_regular_file(archive)) << archive;

    TempDir temp;
    // A fresh temp folder holding only "game", so anything written beside it can be seen below.
    const fs::path game = temp.make_folder("game");
    FakeAppHandle app;
    const std::string bytes = read_file(archive);
    // The destination is given as text with a trailing "/", and the archive as bytes in memory
    // rather than as a path.
    const Outcome outcome = extract_archive(app, Window{"main"}, game.string() + "/", ArchiveBytes::of(bytes));

    // Success maps to "", so one comparison covers both tables: rows with "" must succeed, the
    // others must fail with exactly that text.
    EXPECT_EQ(outcome ? std::string() : outcome.error(), expected.error);
    const auto files = files_below(game);
    std::vector<std::string> names;
    // Names come from the sorted map, so a row's file list is compared in sorted order.
    for (const auto& [name, content] : files) names.push_back(name);
    EXPECT_EQ(names, expected.files);
    // Checks every entry, folders included, so a link made anywhere below the game folder fails.
    for (const auto& entry : fs::recursive_directory_iterator(game)) EXPECT_FALSE(entry.is_symlink()) << entry.path();
    std::vector<std::string> beside;
    // Runs before the unzip folder is made further down, so at this point "game" must be the only
    // entry of the temp folder.
    for (const auto& entry : fs::directory_iterator(temp.path())) beside.push_back(entry.path().filename());
    EXPECT_EQ(beside, std::vector<std::string>{"game"}) << "written outside the game folder";

    if (expected.reference == same_as_unzip) {
        // Compares contents as well as names, so a byte-level difference from unzip fails too.
        EXPECT_EQ(files, unzip_tree(archive, temp.path() / "unzip"));
    }
}

// Test names may hold only letters, digits and underscores, so every other byte becomes '_', e.g.
// "libzip/testfile.zip" becomes "libzip_testfile_zip"; the cast keeps std::isalnum from getting a
// negative char.
std::string test_name(const ::testing::TestParamInfo<Expectation>& info) {
    std::string name;
    for (char c : std::string(info.param.archive)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Unpacked, Fixture, ::testing::ValuesIn(unpacked), test_name);
INSTANTIATE_TEST_SUITE_P(Refused, Fixture, ::testing::ValuesIn(refused), test_name);

// A fixture that is added without an expectation, or a missing folder, must not pass unseen.
TEST(FixtureTable, CoversEveryArchiveOfTheFolder) {
    // A missing folder is reported with its path here, rather than as an exception from the
    // iterator below.
    ASSERT_TRUE(fs::is_directory(fixtures_dir)) << "no fixtures at " << fixtures_dir;
    // A set, so a row listed twice collapses into one and is not reported.
    std::set<std::string> listed;
    for (const auto* table : {&unpacked, &refused})
        for (const auto& row : *table) listed.insert(row.archive);
    std::set<std::string> present;
    for (const auto& entry : fs::recursive_directory_iterator(fixtures_dir))
        if (entry.path().extension() == ".zip") present.insert(entry.path().lexically_relative(fixtures_dir).string());
    // Equality catches both directions: a fixture with no row, and a row whose archive is missing.
    EXPECT_EQ(present, listed);
    // A lower bound, so a folder that holds only a few archives cannot pass with tables trimmed to
    // match.
    EXPECT_GT(present.size(), 100u);
}

// ---- archives made by other tools, at run time ------------------------------------------------

struct SourceFile {
    // Relative to the source folder, with "/" between folders.
    std::string path;
    std::string content;
    // rw-r--r-- by default; the client executable below is given 0755 so the exec bit can be
    // checked after extraction.
    fs::perms perms = fs::perms(0644);
};

// Called several times per test (setup, file list, size check), and it yields the same bytes each
// time because the sequence starts from a fixed seed.
std::vector<SourceFile> game_files() {
    std::string art;
    // Unsigned 32-bit arithmetic, so the update below wraps modulo 2^32 with defined behaviour.
    std::uint32_t x = 12345;
    for (int i = 0; i < 300000; ++i) {
        x = x * 1103515245 + 12345;
        // Bits 16 and up of the state, taken modulo 8, pick one of the eight letters, 300000
        // letters in all.
        art += static_cast<char>("abcdefgh"[(x >> 16) % 8]);
    }
    // Includes an empty file and nested folders, but no folder entries of their own.
    return {
        {"ClassicUO/ClassicUO.exe", "#!/bin/sh\necho client\n", fs::perms(0755)},
        {"ClassicUO/Data/Client/art.mul", art},
        {"ClassicUO/Data/empty.txt", ""},
        {"Razor/Profiles/default.xml", "<profile name=\"default\"/>\n"},
        {"readme.txt", "Morvane\n"},
    };
}

// Info-ZIP's zip here stores names as bytes, unmarked: such names read as code page 437, so its
// archive gets ASCII names only. Python and bsdtar mark UTF-8 names and get a Polish one too.
const SourceFile polish_file{"Dane/zażółć gęślą jaźń.txt", "pl"};

// True only when the shell reports exit status 0.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Each test makes an archive from the source folder with an outside tool, then checks that our
// extraction gives the same tree as unzip.
class ArchivesOfOtherTools : public ::testing::Test {
protected:
    TempDir temp;
    // Initialised after temp, as declared, so the temp folder exists when this folder is made in
    // it.
    fs::path source = temp.make_folder("source");

    void SetUp() override {
        // All four tools are checked before any file is written; a failing ASSERT in SetUp ends
        // the test.
        for (const auto* tool : {"zip", "unzip", "python3", "bsdtar"})
            ASSERT_TRUE(run(std::string("command -v ") + tool + " >/dev/null")) << tool << " is not installed";
        auto files = game_files();
        // The Polish file is always written to disk; file_list decides whether a tool is asked to
        // archive it.
        files.push_back(polish_file);
        for (const auto& file : files) {
            temp.write(fs::path("source") / file.path, file.content);
            // Set after the write, so each file's mode is exactly the one given, whatever the
            // umask.
            fs::permissions(source / file.path, file.perms);
        }
    }

    // Each quoted path is preceded by a space so the list can follow the archive argument
    // directly; the paths are relative because the commands run inside the source folder.
    std::string file_list(bool with_polish) const {
        std::string list;
        for (const auto& file : game_files()) list += " " + shell_quoted(fs::path(file.path));
        if (with_polish) list += " " + shell_quoted(fs::path(polish_file.path));
        return list;
    }

    void expect_same_tree_as_unzip(const fs::path& archive) {
        ASSERT_TRUE(fs::is_regular_file(archive)) << archive;
        // Folder names come from the archive's stem, e.g. "python-game" and "python-unzip".
        const fs::path game = temp.make_folder(archive.stem().string() + "-game");
        FakeAppHandle app;
        const Outcome outcome =
            extract_archive(app, Window{"main"}, game.string() + "/", ArchiveBytes::of(read_file(archive)));
        // Stops with the failure text, since comparing trees after a failed extraction would say
        // nothing more.
        ASSERT_TRUE(outcome) << outcome.error();
        const fs::path by_unzip = temp.path() / (archive.stem().string() + "-unzip");
        const auto expected = unzip_tree(archive, by_unzip);
        // unzip must have found at least the game files, so two nearly empty trees cannot pass as
        // equal.
        EXPECT_GE(expected.size(), game_files().size());
        EXPECT_EQ(files_below(game), expected);
        const auto exe = fs::path("ClassicUO/ClassicUO.exe");
        // The owner exec bit must match unzip's and be set, so the mode stored in the archive has
        // to be applied.
        EXPECT_EQ(fs::status(game / exe).permissions() & fs::perms::owner_exec,
                  fs::status(by_unzip / exe).permissions() & fs::perms::owner_exec);
        EXPECT_NE(fs::status(game / exe).permissions() & fs::perms::owner_exec, fs::perms::none);
    }

    std::string in_source(const std::string& command) const {
        // The status is that of the tool, or of cd if the source folder cannot be entered; all
        // output is dropped.
        return "cd " + shell_quoted(source) + " && LC_ALL=C.UTF-8 " + command + " >/dev/null 2>&1";
    }
};

TEST_F(ArchivesOfOtherTools, InfoZipWithoutFolderEntries) {
    const fs::path archive = temp.path() / "infozip.zip";
    // -D writes no folder entries, so every folder below has to be made from the file paths alone.
    ASSERT_TRUE(run(in_source("zip -q -D " + shell_quoted(archive) + file_list(false))));
    expect_same_tree_as_unzip(archive);
}

// The script gets the archive path first and then the names; methods cycle deflate, bzip2, stored
// by index, and only the second name (index 1) is forced to ZIP64 records.
TEST_F(ArchivesOfOtherTools, PythonZipfileWithDeflateBzip2StoredAndZip64) {
    const fs::path archive = temp.path() / "python.zip";
    // Each file by its own method; one entry written with ZIP64 records.
    const std::string script =
        "import sys, zipfile\n"
        "names = sys.argv[2:]\n"
        "methods = [zipfile.ZIP_DEFLATED, zipfile.ZIP_BZIP2, zipfile.ZIP_STORED]\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for i, name in enumerate(names):\n"
        "        info = zipfile.ZipInfo.from_file(name, name)\n"
        "        info.compress_type = methods[i % 3]\n"
        "        with open(name, 'rb') as f, z.open(info, 'w', force_zip64=(i == 1)) as out:\n"
        "            out.write(f.read())\n";
    // The script lies in the temp folder, outside the source folder.
    temp.write("make.py", script);
    ASSERT_TRUE(run(in_source("python3 " + shell_quoted(temp.path() / "make.py") + " " + shell_quoted(archive) + file_list(true))));
    expect_same_tree_as_unzip(archive);
}

TEST_F(ArchivesOfOtherTools, BsdtarWithoutFolderEntries) {
    const fs::path archive = temp.path() / "bsdtar.zip";
    // -n keeps bsdtar from recursing into folders; since only files are named, the archive gets no
    // folder entries.
    ASSERT_TRUE(run(in_source("bsdtar --format zip -n -cf " + shell_quoted(archive) + file_list(true))));
    expect_same_tree_as_unzip(archive);
}

}  // namespace
}  // namespace morvane
