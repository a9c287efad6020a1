/*
 * Checks the launcher's environment functions against what a spawned env(1) child actually
 * receives. child_environment runs env through spawn_process, keeps only its standard output,
 * waits for it to exit, and turns each line into a name and value. The tests set variables with
 * set_launcher_only_variable, set_environment_variable and ::setenv. They then compare what
 * environment_variable reports in this process with what the child sees. The environment belongs
 * to the whole process and nothing here unsets what it sets, so every case needs names of its own.
 */
#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "platform/process.hpp"

namespace morvane::platform {
namespace {

// What a child started with `extra` sees: the output of env(1), as name -> value.
std::map<std::string, std::string> child_environment(
    std::vector<std::pair<std::string, std::string>> extra = {}) {
    SpawnRequest request;
    request.program = "env";
    request.search_path = true;
    request.extra_environment = std::move(extra);
    auto child = spawn_process(request);
    // A failed spawn records a test failure but still returns an empty map, so the caller's
    // assertions fail on missing names instead of crashing.
    EXPECT_TRUE(child) << child.error();
    std::string out;
    if (child) {
        child->read_output([&](OutputStream stream, std::string_view bytes) {
            // Standard error is dropped so that anything env prints there is never parsed as a
            // variable.
            if (stream == OutputStream::Stdout) out.append(bytes);
        });
        EXPECT_TRUE(child->wait());
    }
    std::map<std::string, std::string> variables;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Splitting at the first '=' keeps the rest of the line as the value: "X=a b=c" gives X ->
        // "a b=c". Lines with no '=' are skipped.
        const auto equals = line.find('=');
        if (equals != std::string::npos) variables[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return variables;
}

// Each case uses names of its own: the environment is the whole process's.
TEST(EnvironmentTest, TheLaunchersOwnSwitchesStayWithTheLauncher) {
    struct Case {
        const char* name;
        const char* users_value;  // set before the launcher starts its engine; null: not set
        bool set_later_for_everyone;
        const char* launcher_sees;
        const char* child_gets;  // null: not there at all
    };
    // Read across, the table gives the rule. A launcher-only "1" is seen here but withheld from
    // children. If the user had already set the name, the user's value wins in both places, even
    // when empty. A later set_environment_variable reaches both.
    const Case cases[] = {
        {"MORVANE_TEST_SWITCH_ADDED", nullptr, false, "1", nullptr},
        {"MORVANE_TEST_SWITCH_USERS", "0", false, "0", "0"},
        {"MORVANE_TEST_SWITCH_USERS_EMPTY", "", false, "", ""},
        {"MORVANE_TEST_SWITCH_SET_LATER", nullptr, true, "later", "later"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrite flag 1 puts the user's value in place before the launcher-only call, which
        // must then leave it untouched.
        if (c.users_value) ::setenv(c.name, c.users_value, 1);
        ASSERT_TRUE(set_launcher_only_variable(c.name, "1"));
        if (c.set_later_for_everyone) {
            ASSERT_TRUE(set_environment_variable(c.name, "later"));
        }
        EXPECT_EQ(environment_variable(c.name), std::optional<std::string>(c.launcher_sees));
        const auto child = child_environment();
        if (c.child_gets) {
            ASSERT_TRUE(child.contains(c.name));
            EXPECT_EQ(child.at(c.name), c.child_gets);
        } else {
            EXPECT_FALSE(child.contains(c.name));
        }
    }
}

TEST(EnvironmentTest, AChildGetsTheLaunchersEnvironmentWithItsOwnVariablesOverIt) {
    // The blank and the '=' in the value check that both pass through to the child intact.
    ASSERT_TRUE(set_environment_variable("MORVANE_TEST_FOR_CHILDREN", "a b=c"));
    ::setenv("MORVANE_TEST_REPLACED", "old", 1);
    // The extra entries go to this child only: one replaces an inherited value, the other must not
    // appear in the launcher's own environment afterwards.
    auto child = child_environment({{"MORVANE_TEST_REPLACED", "new"}, {"MORVANE_TEST_CHILD_ONLY", "x"}});
    EXPECT_EQ(child["MORVANE_TEST_FOR_CHILDREN"], "a b=c");
    EXPECT_EQ(child["MORVANE_TEST_REPLACED"], "new");
    EXPECT_EQ(child["MORVANE_TEST_CHILD_ONLY"], "x");
    // An unset HOME compares as "", which is what operator[] inserts for a name the child lacks.
    EXPECT_EQ(child["HOME"], std::getenv("HOME") ? std::getenv("HOME") : "");
    EXPECT_EQ(environment_variable("MORVANE_TEST_CHILD_ONLY"), std::nullopt);
}

TEST(EnvironmentTest, NamesAndValuesThatCannotStandInAnEnvironmentAreRefused) {
    struct Case {
        std::string name;
        std::string value;
        std::string_view error;
    };
    const Case cases[] = {
        {"", "x", invalid_variable_name_text},
        {"A=B", "x", invalid_variable_name_text},
        {std::string("A\0B", 3), "x", nul_byte_text},
        {"MORVANE_TEST_NUL_VALUE", std::string("x\0y", 3), nul_byte_text},
    };
    for (const Case& c : cases) {
        auto set = set_environment_variable(c.name, c.value);
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error(), c.error);
        auto own = set_launcher_only_variable(c.name, c.value);
        ASSERT_FALSE(own);
        EXPECT_EQ(own.error(), c.error);
    }
    // A refused value must not leave the variable half set.
    EXPECT_EQ(environment_variable("MORVANE_TEST_NUL_VALUE"), std::nullopt);
}

}  // namespace
}  // namespace morvane::platform
