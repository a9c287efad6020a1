/*
 * Holds the launcher's compiled-in settings as one constexpr value: product name, identifier and
 * the single window's page, title, size and flags.
 */
#pragma once
// The launcher's compiled-in configuration: identity, the one window, the tray.
#include <string_view>

namespace morvane {

struct WindowConfig {
    std::string_view label;
    std::string_view url;
    std::string_view title;
    double width;
    double height;
    bool decorations;
    bool resizable;
    bool closable;
    bool visible;
    bool focus;
};

struct AppConfig {
    std::string_view product_name;
    std::string_view identifier;
    WindowConfig window;
};

// The one window's label; code that names the window by the literal "main" relies on it staying
// equal to this text.
inline constexpr std::string_view main_window_label = "main";

// Every field is a string view on a literal or a plain number, so the whole value is built at
// compile time and lasts the whole program.
inline constexpr AppConfig app_config{
    .product_name = "Morvane-Launcher",
    .identifier = "MorvaneLauncher",
    .window =
        {
            .label = main_window_label,
            .url = "index.html",
            .title = "Ultima Online Morvane - Launcher",
            .width = 714.0,
            .height = 505.0,
            .decorations = false,
            .resizable = true,
            .closable = true,
            .visible = true,
            .focus = true,
        },
};

}  // namespace morvane
