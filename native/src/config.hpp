/*
 * Compile-time configuration of the launcher. AppConfig groups the product name, the version as
 * text and as parsed numbers, an identifier and the settings of one window, and app_config is its
 * single constexpr instance. The parsed version is computed by parse_semantic_version at compile
 * time from the same literal as the text. The window's label is the shared constant
 * main_window_label, which the tray handlers use to find the window.
 */
#pragma once
// The launcher's compiled-in configuration: identity, the one window, the tray.
#include <cstdint>
#include <string_view>

namespace morvane {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
};

// Parses "MAJOR.MINOR.PATCH"; the compiled-in text always parses.
constexpr SemanticVersion parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    // Pointers to the three fields let one loop fill whichever part the dots have reached: index 0
    // is major, 1 is minor, 2 is patch.
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    std::size_t part = 0;
    for (char c : text) {
        if (c == '.') {
            if (++part > 2) break;
        } else if (c >= '0' && c <= '9') {
            *parts[part] = *parts[part] * 10 + static_cast<std::uint64_t>(c - '0');
        } else {
            // Any other character ends parsing with the parts read so far: "1.2-beta" gives 1.2.0.
            break;
        }
    }
    return v;
}

struct WindowConfig {
    std::string_view label;
    std::string_view url;
    std::string_view title;
    double width;
    double height;
    bool decorations;
    bool resizable;
    bool maximizable;
    bool minimizable;
    bool closable;
    bool visible;
    bool focus;
};

struct AppConfig {
    std::string_view product_name;
    std::string_view version_text;
    SemanticVersion version;
    std::string_view identifier;
    WindowConfig window;
};

inline constexpr std::string_view main_window_label = "main";

inline constexpr AppConfig app_config{
    .product_name = "Morvane-Launcher",
    .version_text = "0.0.1",
    .version = parse_semantic_version("0.0.1"),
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
            .maximizable = true,
            .minimizable = true,
            .closable = true,
            .visible = true,
            .focus = true,
        },
};

}  // namespace morvane
