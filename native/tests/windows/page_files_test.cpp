// The page's file access through the Windows layer's wide-character calls: whole files read and
// written, one folder made, and the links on a path resolved, under names outside ASCII.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "windows_test_support.hpp"

namespace morvane::windows_testing {
namespace {

using Kind = platform::WholeFileFailure::Kind;

TEST(WholeFileTest, WritesReplacesAndReadsWholeFilesUnderWideNames) {
    WideTempDir dir;
    fs::create_directories(dir.path() / L"Łódź");
    const std::string settings = dir.text() + "\\Łódź/ustawienia żółć.json";
    ASSERT_TRUE(platform::write_whole_file(settings, R"({"test_server":true})"));
    EXPECT_EQ(read_file(dir.path() / L"Łódź" / L"ustawienia żółć.json"), R"({"test_server":true})");
    ASSERT_TRUE(platform::write_whole_file(settings, "{}"));  // emptied first, not written over
    EXPECT_EQ(platform::read_whole_file(settings), "{}");
    ASSERT_TRUE(platform::write_whole_file(settings, ""));
    EXPECT_EQ(platform::read_whole_file(settings), "");

    const std::string big(200000, 'x');  // more than one read's buffer
    ASSERT_TRUE(platform::write_whole_file(settings, big));
    EXPECT_EQ(platform::read_whole_file(settings), big);
}

TEST(WholeFileTest, WhatIsNoFileOnADiskIsRefusedAndStaysAsItIs) {
    WideTempDir dir;
    fs::create_directories(dir.path() / L"folder ą");
    struct Case {
        std::string path;
        Kind kind;
    };
    const Case cases[] = {
        {dir.text() + "\\brak.json", Kind::system},                // missing: read only
        {dir.text() + "\\brak/plik.json", Kind::system},           // its folder missing
        {dir.text() + "\\folder ą", Kind::system},                 // a folder
        {"NUL", Kind::not_regular_file},                           // a device
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto read = platform::read_whole_file(c.path);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, c.kind);
        EXPECT_EQ(read.error().reason.empty(), c.kind == Kind::not_regular_file);
        if (c.path.ends_with("brak.json")) continue;  // writing creates it
        const auto written = platform::write_whole_file(c.path, "x");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, c.kind);
    }
    EXPECT_TRUE(fs::is_directory(dir.path() / L"folder ą"));
    EXPECT_FALSE(fs::exists(dir.path() / L"brak"));
}

TEST(SingleFolderTest, MakesOneFolderInAFolderThatExists) {
    WideTempDir dir;
    const std::string folder = dir.text() + "\\Gdańsk";
    ASSERT_TRUE(platform::create_single_folder(folder));
    EXPECT_TRUE(fs::is_directory(dir.path() / L"Gdańsk"));
    for (const std::string& refused : {folder, dir.text() + "\\brak\\Gdańsk"}) {
        const auto made = platform::create_single_folder(refused);
        ASSERT_FALSE(made) << refused;
        EXPECT_FALSE(made.error().empty());
    }
    EXPECT_FALSE(fs::exists(dir.path() / L"brak"));
}

// Wine 8 makes no links or junctions: what is shown here is the walk over plain folders.
TEST(ResolveLinksTest, PlainFoldersStayAndTheMissingRestIsTakenAsWritten) {
    WideTempDir dir;
    fs::create_directories(dir.path() / L"Łódź" / L"zażółć");
    const struct {
        std::string given;
        std::string resolved;
    } cases[] = {
        {dir.text(), dir.text()},
        {dir.text() + "\\Łódź\\zażółć", dir.text() + "\\Łódź\\zażółć"},
        {dir.text() + "\\Łódź/./zażółć/", dir.text() + "\\Łódź\\zażółć"},
        {dir.text() + "\\Łódź/brak/ustawienia.json", dir.text() + "\\Łódź\\brak\\ustawienia.json"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::resolve_links(c.given), c.resolved) << c.given;
    }
}

}  // namespace
}  // namespace morvane::windows_testing
