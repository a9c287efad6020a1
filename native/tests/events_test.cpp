/*
 * Checks that each launcher state's name matches its enumerator and that update_launcher_state
 * sends that name as a JSON string to one window through the AppHandle. When the shell refuses the
 * emission, the result carries the shell's text unchanged and nothing is recorded.
 */
#include "app/events.hpp"

#include <gtest/gtest.h>

#include "fake_app_handle.hpp"

namespace morvane {
namespace {

TEST(LauncherStateTest, NamesAreTheMemberNames) {
    EXPECT_EQ(launcher_state_name(LauncherState::Idle), "Idle");
    EXPECT_EQ(launcher_state_name(LauncherState::ClientRunning), "ClientRunning");
    EXPECT_EQ(launcher_state_name(LauncherState::CopyingFiles), "CopyingFiles");
}

TEST(UpdateLauncherStateTest, SendsTheStateNameAsAStringToTheWindow) {
    testing::FakeAppHandle app;
    ASSERT_TRUE(update_launcher_state(app, Window{"main"}, LauncherState::CopyingFiles));
    EXPECT_EQ(app.events(), (std::vector<testing::RecordedEvent>{
                                {"main", "updateLauncherState", Json("CopyingFiles")}}));
}

TEST(UpdateLauncherStateTest, ARefusedEmissionReturnsTheShellsTextAndSendsNothing) {
    testing::FakeAppHandle app;
    // While set, this makes every emission fail before anything is recorded.
    app.refuse_emit = "window closed";
    auto result = update_launcher_state(app, Window{"main"}, LauncherState::Idle);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "window closed");
    EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace morvane
