// The per-user folders as the Windows layer finds them, and the launcher's folders formed from them.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_app_handle.hpp"
#include "files/game_folder.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "windows_test_support.hpp"

namespace morvane::windows_testing {
namespace {

// The application's folders as the desktop shell forms them: the known folder joined with the
// application identifier.
void use_known_folders(testing::FakeAppHandle& app) {
    if (auto roaming = platform::roaming_data_folder()) {
        app.data_dir = platform::join_path(*roaming, app_config.identifier);
    }
    if (auto local = platform::local_data_folder()) {
        app.local_data_dir = platform::join_path(*local, app_config.identifier);
    }
}

// Removes what a test made in the user's folders of the Wine prefix.
struct RemovedAfterwards {
    fs::path path;
    ~RemovedAfterwards() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

TEST(KnownFoldersTest, RoamingAndLocalApplicationDataAreTheUsersTwoFolders) {
    const auto roaming = platform::roaming_data_folder();
    const auto local = platform::local_data_folder();
    ASSERT_TRUE(roaming);
    ASSERT_TRUE(local);
    // The system names the same folders in the environment of every process.
    EXPECT_EQ(*roaming, utf8(helpers::environment_value(L"APPDATA")));
    EXPECT_EQ(*local, utf8(helpers::environment_value(L"LOCALAPPDATA")));
    EXPECT_NE(*roaming, *local);
    EXPECT_TRUE(fs::is_directory(wide(*roaming)));
    EXPECT_TRUE(fs::is_directory(wide(*local)));
}

TEST(KnownFoldersTest, GameFolderLiesInTheRoamingFolderAndIsListedThroughItsOwnText) {
    testing::FakeAppHandle app;
    use_known_folders(app);
    const std::string roaming = utf8(helpers::environment_value(L"APPDATA"));
    auto folder = game_folder_path(app);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, roaming + "\\MorvaneLauncher\\Ultima Online - Morvane/");

    // The text with its trailing "/" is the one every file call gets.
    const RemovedAfterwards cleanup{wide(roaming + "\\MorvaneLauncher")};
    fs::create_directories(wide(*folder + "ClassicUO/Data/Client"));
    write_file(wide(*folder + "ClassicUO/Data/Client/art.mul"), "art");
    write_file(wide(*folder + "zażółć gęślą.txt"), "x");
    auto listed = list_game_folder_files(app);
    ASSERT_TRUE(listed) << listed.error();
    std::sort(listed->begin(), listed->end());
    EXPECT_EQ(*listed, (std::vector<std::string>{"ClassicUO/Data/Client/art.mul", "zażółć gęślą.txt"}));
}

std::vector<std::wstring> names_in(const fs::path& folder) {
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(KnownFoldersTest, ProcessIdFileGoesToTheLocalFolder) {
    testing::FakeAppHandle app;
    use_known_folders(app);
    ASSERT_TRUE(app.local_data_dir);
    EXPECT_EQ(*app.local_data_dir, utf8(helpers::environment_value(L"LOCALAPPDATA")) + "\\MorvaneLauncher");
    const RemovedAfterwards cleanup{wide(*app.local_data_dir)};
    fs::create_directories(wide(*app.local_data_dir));

    // Each launch puts a whole file of its own in place of the earlier one, nothing beside it.
    const std::string pid_path = platform::join_path(*app.local_data_dir, ".pid");
    write_file(wide(pid_path), "a much longer earlier content");
    auto replaced = platform::replace_file(pid_path, "4242");
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(read_file(wide(pid_path)), "4242");
    replaced = platform::replace_file(pid_path, "17");
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(read_file(wide(pid_path)), "17");
    EXPECT_EQ(names_in(wide(*app.local_data_dir)), std::vector<std::wstring>{L".pid"});
}

// A folder cannot be replaced by a file: it stays as it was, and the failure leaves nothing beside.
TEST(KnownFoldersTest, AFolderAtTheProcessIdFileStays) {
    WideTempDir dir;
    const fs::path pid = dir.path() / L".pid";
    fs::create_directory(pid);
    write_file(pid / L"inside", "inside");
    const auto replaced = platform::replace_file(path_text(pid), "4242");
    ASSERT_FALSE(replaced);
    EXPECT_NE(replaced.error().find(" (os error "), std::string::npos) << replaced.error();
    EXPECT_TRUE(fs::is_directory(pid));
    EXPECT_EQ(read_file(pid / L"inside"), "inside");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L".pid"});

    const auto missing = platform::replace_file(path_text(dir.path() / L"brak folderu" / L".pid"), "4242");
    ASSERT_FALSE(missing);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L".pid"});
}

}  // namespace
}  // namespace morvane::windows_testing
