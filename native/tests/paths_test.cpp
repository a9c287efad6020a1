/*
 * Tests path joining and the choice of the per-user data folder, using ScopedEnv to give each case
 * its own XDG_DATA_HOME and HOME.
 */
#include "platform/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace morvane::platform {
namespace {

TEST(JoinPathTest, InsertsASlashUnlessTheFirstTextEndsWithOne) {
    EXPECT_EQ(join_path("/home/p/.local/share", "MorvaneLauncher"), "/home/p/.local/share/MorvaneLauncher");
    EXPECT_EQ(join_path("/data/MorvaneLauncher", "Ultima Online - Morvane/"),
              "/data/MorvaneLauncher/Ultima Online - Morvane/");
    EXPECT_EQ(join_path("/game/", "ClassicUO/ClassicUO.exe"), "/game/ClassicUO/ClassicUO.exe");
    EXPECT_EQ(join_path("", "x"), "x");
}

// Sets or clears one environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        // A null value means the variable must be absent, so it is removed rather than set to an
        // empty string.
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Puts back the value captured in the constructor, or removes the variable if it had none.
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DataFolderTest, XdgDataHomeFirstThenTheHomeFolder) {
    struct Case {
        const char* data_home;
        const char* home;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {"/xdg/data", "/home/p", "/xdg/data"},
        {nullptr, "/home/p", "/home/p/.local/share"},
        {"", "/home/p", "/home/p/.local/share"},
        {"relative/data", "/home/p", "/home/p/.local/share"},  // only absolute values count
        {nullptr, nullptr, std::nullopt},
        {nullptr, "", std::nullopt},
        {"relative", "also/relative", std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedEnv data_home("XDG_DATA_HOME", c.data_home);
        ScopedEnv home("HOME", c.home);
        // Both folders must resolve to the same place. An empty or relative XDG_DATA_HOME falls
        // back to HOME plus .local/share, and with no absolute HOME the result is nullopt.
        EXPECT_EQ(roaming_data_folder(), c.folder) << (c.data_home ? c.data_home : "-") << ' ' << (c.home ? c.home : "-");
        EXPECT_EQ(local_data_folder(), c.folder);
    }
}

}  // namespace
}  // namespace morvane::platform
