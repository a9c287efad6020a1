#pragma once
// The tray menu and what its clicks do, and the hand-over from a second start of the launcher.
// Free of any toolkit: the shell builds its menu from TrayMenu and calls these handlers on its
// event-loop thread.
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app_handle.hpp"

namespace morvane {

namespace tray_item {
inline constexpr std::string_view quit = "quit";
inline constexpr std::string_view hide = "hide";
inline constexpr std::string_view show = "show";
}  // namespace tray_item

struct TrayMenuItem {
    std::string id;
    std::string title;
    bool operator==(const TrayMenuItem&) const = default;
};
struct TrayMenuSeparator {
    bool operator==(const TrayMenuSeparator&) const = default;
};
using TrayMenuEntry = std::variant<TrayMenuItem, TrayMenuSeparator>;

struct TrayMenu {
    std::vector<TrayMenuEntry> entries;

    TrayMenu& add_item(TrayMenuItem item);
    TrayMenu& add_separator();
};

// One event of the tray icon: a click on a menu item (with the item's identifier), or any other
// event of the icon itself, which the launcher ignores.
struct TrayEvent {
    enum class Kind { menu_item_click, icon_click };
    Kind kind;
    std::string item_id;  // menu_item_click only

    static TrayEvent menu_item_click(std::string id) { return {Kind::menu_item_click, std::move(id)}; }
    static TrayEvent icon_click() { return {Kind::icon_click, {}}; }
};

// quit closes the window "main" (the application then ends), hide and show hide and show it;
// anything else does nothing. The window is looked up anew for every click.
void on_tray_event(AppHandle& app, const TrayEvent& event);

// The argument list as a debugging listing: ["a", "b \"quoted\""], control characters escaped.
std::string debug_form(const std::vector<std::string>& args);

// "{product}, {args in debugging form}, {cwd}" and a line feed.
std::string second_instance_line(std::string_view product_name, const std::vector<std::string>& args,
                                 std::string_view cwd);

// Reports a second start on `out` (standard output by default) and sends "single-instance" to
// every window. Changes nothing else: the window is neither shown nor focused.
void on_second_instance(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);
void on_second_instance(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd,
                        std::ostream& out);

}  // namespace morvane
