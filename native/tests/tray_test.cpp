/*
 * Tests for the tray and second-instance handlers, run against a FakeAppHandle that records window
 * operations and emitted events. on_tray_event must act on the main window only for the exact
 * identifiers "quit", "hide" and "show", and never emit an event. TrayMenu calls chain and keep
 * their order. debug_form renders arguments as a bracketed, quoted and escaped list.
 * on_second_instance prints that list on one line and emits a "single-instance" event, even when
 * the emit is refused.
 */
#include "desktop/tray.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "fake_app_handle.hpp"

namespace morvane {
namespace {

using testing::FakeAppHandle;
using testing::RecordedEvent;

// name labels the test instance and its printout; window_ops is the expected sequence of recorded
// operations, empty when the click must be ignored.
struct TrayCase {
    const char* name;
    TrayEvent event;
    std::vector<std::string> window_ops;
};

// Without this, gtest would print a failing parameter as raw bytes rather than by its name.
void PrintTo(const TrayCase& c, std::ostream* os) { *os << c.name; }

class TrayEventTest : public ::testing::TestWithParam<TrayCase> {};

// Besides the window operations, every case checks that a tray click emits no event.
TEST_P(TrayEventTest, ActsOnTheMainWindowOnlyForTheThreeItems) {
    FakeAppHandle app;
    on_tray_event(app, GetParam().event);
    EXPECT_EQ(app.window_ops(), GetParam().window_ops);
    EXPECT_TRUE(app.events().empty());
}

// The name generator uses each case's name as the test suffix, so names must be unique and made
// only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Events, TrayEventTest,
    ::testing::Values(TrayCase{"quit", TrayEvent::menu_item_click("quit"), {"close main"}},
                      TrayCase{"hide", TrayEvent::menu_item_click("hide"), {"hide main"}},
                      TrayCase{"show", TrayEvent::menu_item_click("show"), {"show main"}},
                      // Identifiers match exactly: no case folding, no trimming.
                      TrayCase{"unknown", TrayEvent::menu_item_click("Quit"), {}},
                      TrayCase{"padded", TrayEvent::menu_item_click("hide "), {}},
                      TrayCase{"empty", TrayEvent::menu_item_click(""), {}},
                      TrayCase{"icon_click", TrayEvent::icon_click(), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Clicks are not deduplicated. A second "hide" on an already hidden window is recorded again, and
// a later "show" still finds the window.
TEST(TrayEventTest, RepeatedClicksLookTheWindowUpEachTime) {
    FakeAppHandle app;
    on_tray_event(app, TrayEvent::menu_item_click("hide"));
    on_tray_event(app, TrayEvent::menu_item_click("hide"));
    EXPECT_FALSE(app.window_visible());
    on_tray_event(app, TrayEvent::menu_item_click("show"));
    EXPECT_TRUE(app.window_visible());
    EXPECT_EQ(app.window_ops(), (std::vector<std::string>{"hide main", "hide main", "show main"}));
}

// With no main window, even "quit" records no operation and does not throw.
TEST(TrayEventTest, WithoutAMainWindowAClickDoesNothing) {
    FakeAppHandle app;
    app.has_main_window = false;
    on_tray_event(app, TrayEvent::menu_item_click("quit"));
    EXPECT_TRUE(app.window_ops().empty());
}

// add_item and add_separator return the menu itself, so calls chain, and entries holds items and
// separators in call order.
TEST(TrayMenuTest, BuildsEntriesInOrder) {
    TrayMenu menu;
    menu.add_item({"quit", "Quit"}).add_separator().add_item({"hide", "Hide"});
    EXPECT_EQ(menu.entries, (std::vector<TrayMenuEntry>{TrayMenuItem{"quit", "Quit"}, TrayMenuSeparator{},
                                                        TrayMenuItem{"hide", "Hide"}}));
}

TEST(DebugFormTest, QuotesEachItemAndEscapes) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "[]"},
        {{"a"}, R"(["a"])"},
        {{"prog", "", "two words"}, R"(["prog", "", "two words"])"},
        {{"C:\\Games\\\"x\""}, R"(["C:\\Games\\\"x\""])"},
        {{"it's"}, R"(["it's"])"},
        {{"l1\nl2\r\t"}, R"(["l1\nl2\r\t"])"},
        {{std::string("nul\0", 4), "\x1b[0m", "\x7f"}, R"(["nul\0", "\u{1b}[0m", "\u{7f}"])"},
        {{"\xC2\x85", "zażółć"}, R"(["\u{85}", "zażółć"])"},
        {{"bad\xFF"}, "[\"bad\xEF\xBF\xBD\"]"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_form(c.args), c.expected);
}

// The arguments are printed in their debug_form, so each backslash appears doubled. The working
// folder is printed as it is. The event payload carries the raw strings under "args" and "cwd".
TEST(SecondInstanceTest, PrintsOneLineAndTellsEveryWindow) {
    FakeAppHandle app;
    std::ostringstream out;
    on_second_instance(app, {"C:\\Morvane\\launcher.exe", "one", "two"}, "C:\\Games", out);
    EXPECT_EQ(out.str(), "Morvane-Launcher, [\"C:\\\\Morvane\\\\launcher.exe\", \"one\", \"two\"], C:\\Games\n");
    const Json payload = {{"args", {"C:\\Morvane\\launcher.exe", "one", "two"}}, {"cwd", "C:\\Games"}};
    EXPECT_EQ(app.events(), (std::vector<RecordedEvent>{{"", "single-instance", payload}}));
    // The running copy's window is left as it is.
    EXPECT_TRUE(app.window_ops().empty());
}

// A refused emit is swallowed. The line is still printed and no event is recorded.
TEST(SecondInstanceTest, ARefusedEventStillPrintsAndDoesNotThrow) {
    FakeAppHandle app;
    app.refuse_emit = "no window";
    std::ostringstream out;
    on_second_instance(app, {"launcher"}, "/home/p", out);
    EXPECT_EQ(out.str(), "Morvane-Launcher, [\"launcher\"], /home/p\n");
    EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace morvane
