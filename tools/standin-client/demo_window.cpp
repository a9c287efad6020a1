// The stand-in client's demo window (`make run`): what a newcomer sees in place of the game.
#include "demo_window.hpp"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

// The environment array is provided by the C runtime, but this code declares it itself rather than
// relying on a header.
extern char** environ;

namespace {

// Shown only by its length: the token is a credential of the player's session.
constexpr std::string_view token_variable = "CUO_AUTH_TOKEN";
constexpr std::string_view window_title = "ClassicUO.exe (stand-in game client)";
// What the launcher itself puts into the client's environment, shown first.
constexpr std::string_view launcher_variables[] = {"TESTOWA", token_variable};
// A way out also where no window manager draws a close button (a bare Xvfb).
constexpr std::string_view end_button_label = "End the game (close this window)";

// Escapes only quotes and backslashes, so a"b is shown as "a\"b". Other bytes pass through, and
// the view repairs them later.
std::string quoted(std::string_view item) {
    std::string out = "\"";
    for (char c : item) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// Only the token variable is masked. A 32-character value shows as "(32 characters, not shown)".
std::string shown_value(std::string_view name, std::string_view value) {
    if (name == token_variable) return "(" + std::to_string(value.size()) + " characters, not shown)";
    return std::string(value);
}

// Entries without '=' are skipped. The pairs are sorted by name and then value. The launcher's
// variables are looked up first in that sorted list, then come the command line and working
// folder, then every variable, with the token masked again.
std::string describe(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view pair(*entry);
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        variables.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    }
    std::sort(variables.begin(), variables.end());

    std::string text =
        "The launcher started this stand-in for the game client.\n"
        "End the game with the button below (or close the window): the launcher then shows itself "
        "again.\n\nFrom the launcher:\n";
    for (const std::string_view name : launcher_variables) {
        const auto found = std::find_if(variables.begin(), variables.end(),
                                        [&](const auto& variable) { return variable.first == name; });
        text += "  " + std::string(name) + "=" +
                (found == variables.end() ? "(not set)" : shown_value(name, found->second)) + "\n";
    }

    text += "\nCommand line (" + std::to_string(argc) + " items):\n";
    for (int i = 0; i < argc; ++i) {
        // Right-aligns indexes to three columns: "0" gets two spaces and "12" one. Three digits
        // still get one space, so "123" widens the column.
        const std::string index = std::to_string(i);
        text += std::string(index.size() < 2 ? 3 - index.size() : 1, ' ') + index + "  " +
                quoted(argv[i]) + "\n";
    }

    std::error_code error;
    // The error_code form keeps an unreadable working folder in the text instead of throwing.
    const auto cwd = std::filesystem::current_path(error);
    text += "\nWorking folder:\n  " + (error ? "(unknown: " + error.message() + ")" : cwd.string());

    text += "\n\nEnvironment (" + std::to_string(variables.size()) + " variables):\n";
    for (const auto& [name, value] : variables) text += "  " + name + "=" + shown_value(name, value) + "\n";
    return text;
}

}  // namespace

bool show_demo_window(int argc, char** argv) {
    const std::string text = describe(argc, argv);
    // The terminal that started the demo (or a test) gets the same account.
    std::cout << text << std::flush;
    // GTK sees only argv[0], so the client's own arguments, which come from the launcher, are
    // never taken as GTK options.
    int gtk_argc = 1;
    char** gtk_argv = argv;
    if (!gtk_init_check(&gtk_argc, &gtk_argv)) {
        std::cerr << "standin-client: no display to show the demo window on\n";
        return false;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // data() works here only because the view wraps a literal, which ends in a NUL.
    gtk_window_set_title(GTK_WINDOW(window), window_title.data());
    gtk_window_set_default_size(GTK_WINDOW(window), 820, 560);
    // Closing the window ends gtk_main, which is what lets the function return.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_CHAR);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 12);
    gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), 12);
    // Arguments and environment values may hold any bytes; the view takes only UTF-8.
    gchar* shown = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), shown, -1);
    g_free(shown);
    gtk_container_add(GTK_CONTAINER(scroller), view);
    gtk_widget_set_vexpand(scroller, TRUE);

    GtkWidget* end_button = gtk_button_new_with_label(end_button_label.data());
    // The swapped connection passes the window, not the button, to gtk_widget_destroy. That fires
    // the window's destroy handler and ends the main loop.
    g_signal_connect_swapped(end_button, "clicked", G_CALLBACK(gtk_widget_destroy), window);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_box_pack_start(GTK_BOX(column), scroller, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(column), end_button, FALSE, FALSE, 8);
    gtk_container_add(GTK_CONTAINER(window), column);
    gtk_widget_show_all(window);
    gtk_main();
    return true;
}
