/*
 * Handles tray menu clicks and the report of a second start. TrayMenu collects items and
 * separators in order through chained calls. on_tray_event maps a clicked item's identifier to one
 * of AppHandle's window operations and applies it to the window "main", logging a refusal to
 * standard error. A second start is printed as one line with the product name, the quoted
 * arguments and the working folder, then sent as the "single-instance" event to every window.
 */
#include "desktop/tray.hpp"

#include <fmt/format.h>
#include <iostream>

#include "app/events.hpp"
#include "desktop/single_instance_payload.hpp"
#include "text/utf8.hpp"

namespace morvane {

TrayMenu& TrayMenu::add_item(TrayMenuItem item) {
    entries.emplace_back(std::move(item));
    return *this;
}

TrayMenu& TrayMenu::add_separator() {
    entries.emplace_back(TrayMenuSeparator{});
    return *this;
}

void on_tray_event(AppHandle& app, const TrayEvent& event) {
    if (event.kind != TrayEvent::Kind::menu_item_click) return;

    using Operation = Outcome (AppHandle::*)(const Window&);
    Operation operation = nullptr;
    // Each of the three known identifiers selects a member-function pointer; any other identifier
    // leaves it null, and the click is dropped.
    if (event.item_id == tray_item::quit) operation = &AppHandle::close;
    else if (event.item_id == tray_item::hide) operation = &AppHandle::hide;
    else if (event.item_id == tray_item::show) operation = &AppHandle::show;
    if (!operation) return;

    // The window lives as long as the tray; should it be gone or refuse, the click just does nothing.
    if (auto window = app.get_window(main_window_label)) {
        if (auto done = (app.*operation)(*window); !done) {
            std::cerr << "tray: " << event.item_id << ": " << done.error() << '\n';
        }
    }
}

namespace {

// Walks raw one decoded character at a time, advancing by each character's decoded length.
// Backslash, quote, line feed, carriage return, tab and NUL get short escapes, other control
// characters get a hex escape, and everything else is re-encoded with append_utf8.
void append_debug_quoted(std::string& out, std::string_view raw) {
    out += '"';
    for (std::size_t i = 0; i < raw.size();) {
        const Utf8Character character = decode_utf8_at(raw, i);
        const char32_t code = character.code_point;
        switch (code) {
            case U'\\': out += "\\\\"; break;
            case U'"': out += "\\\""; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                // The other C0 controls, DEL and the C1 controls.
                if (is_control_code_point(code)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code));
                } else {
                    append_utf8(out, code);
                }
        }
        i += character.length;
    }
    out += '"';
}

}  // namespace

std::string debug_form(const std::vector<std::string>& args) {
    std::string out = "[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A separator goes before every element except the first, giving ["a", "b"]; an empty list
        // gives [].
        if (i) out += ", ";
        append_debug_quoted(out, args[i]);
    }
    out += ']';
    return out;
}

std::string second_instance_line(std::string_view product_name, const std::vector<std::string>& args,
                                 std::string_view cwd) {
    return fmt::format("{}, {}, {}\n", product_name, debug_form(args), cwd);
}

void on_second_instance(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd) {
    on_second_instance(app, args, cwd, std::cout);
}

void on_second_instance(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd,
                        std::ostream& out) {
    // The flush writes the line out at once, even when standard output is buffered.
    out << second_instance_line(app.config().product_name, args, cwd) << std::flush;
    // A failed emit is only reported on standard error; the caller gets no result either way.
    if (auto sent = app.emit_all(event::single_instance, single_instance_payload_json({args, cwd})); !sent) {
        std::cerr << "single-instance: " << sent.error() << '\n';
    }
}

}  // namespace morvane
