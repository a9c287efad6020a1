/*
 * Handles the tray menu and a second launch of the program. TrayMenu collects items and separators
 * in order. on_tray_event maps the quit, hide and show ids to the matching AppHandle operation on
 * the main window. on_second_instance prints the product name, the arguments in a quoted debug
 * form and the working folder, then emits the single-instance event to every window. The quoting
 * first makes the text valid UTF-8 and then escapes quotes, backslashes and controls.
 */
#include "tray.hpp"

#include <fmt/format.h>
#include <iostream>

#include "events.hpp"
#include "single_instance_payload.hpp"
#include "text/utf8.hpp"

namespace morvane {

// Returns the menu itself so that additions can be chained.
TrayMenu& TrayMenu::add_item(TrayMenuItem item) {
    entries.emplace_back(std::move(item));
    return *this;
}

TrayMenu& TrayMenu::add_separator() {
    entries.emplace_back(TrayMenuSeparator{});
    return *this;
}

void on_tray_event(AppHandle& app, const TrayEvent& event) {
    // Any other tray event, and any item id other than the three, is ignored.
    if (event.kind != TrayEvent::Kind::menu_item_click) return;

    using Operation = Outcome (AppHandle::*)(const Window&);
    // The chosen id is held as a pointer to an AppHandle member, so a single call site serves all
    // three operations.
    Operation operation = nullptr;
    if (event.item_id == tray_item::quit) operation = &AppHandle::close;
    else if (event.item_id == tray_item::hide) operation = &AppHandle::hide;
    else if (event.item_id == tray_item::show) operation = &AppHandle::show;
    if (!operation) return;

    // The window lives as long as the tray; should it be gone or refuse, the click just does nothing.
    if (auto window = app.get_window(main_window_label)) {
        if (auto done = (app.*operation)(*window); !done) {
            // A failure is only logged; the handler has no result to return.
            std::cerr << "tray: " << event.item_id << ": " << done.error() << '\n';
        }
    }
}

namespace {

// One code point of valid UTF-8 starting at `text[i]`: its value and length.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
    // No bounds or validity checks are done: the caller must pass valid UTF-8, which
    // append_debug_quoted ensures with to_valid_utf8.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    if (lead < 0xE0) return {char32_t(lead & 0x1F) << 6 | (byte(1) & 0x3F), 2};
    if (lead < 0xF0) {
        return {char32_t(lead & 0x0F) << 12 | char32_t(byte(1) & 0x3F) << 6 | (byte(2) & 0x3F), 3};
    }
    return {char32_t(lead & 0x07) << 18 | char32_t(byte(1) & 0x3F) << 12 |
                char32_t(byte(2) & 0x3F) << 6 | (byte(3) & 0x3F),
            4};
}

void append_debug_quoted(std::string& out, std::string_view raw) {
    const std::string text = to_valid_utf8(raw);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto [code, length] = decode_at(text, i);
        switch (code) {
            case U'\\': out += "\\\\"; break;
            case U'"': out += "\\\""; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                // The other C0 controls, DEL and the C1 controls.
                if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code));
                } else {
                    out.append(text, i, length);
                }
        }
        i += length;
    }
    out += '"';
}

}  // namespace

// For {"a", "b c"} this gives ["a", "b c"] with each element quoted; an empty list gives [].
std::string debug_form(const std::vector<std::string>& args) {
    std::string out = "[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ", ";
        append_debug_quoted(out, args[i]);
    }
    out += ']';
    return out;
}

std::string second_instance_line(std::string_view product_name, const std::vector<std::string>& args,
                                 std::string_view cwd) {
    // For example: Product, ["--x"], /home/me followed by a line feed.
    return fmt::format("{}, {}, {}\n", product_name, debug_form(args), cwd);
}

void on_second_instance(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd) {
    // Writes to standard output through the overload that takes a stream, which tests can
    // redirect.
    on_second_instance(app, args, cwd, std::cout);
}

void on_second_instance(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd,
                        std::ostream& out) {
    // The line is flushed before the event goes out. A failed emit is only logged to standard
    // error.
    out << second_instance_line(app.config().product_name, args, cwd) << std::flush;
    if (auto sent = app.emit_all(event::single_instance, single_instance_payload_json({args, cwd})); !sent) {
        std::cerr << "single-instance: " << sent.error() << '\n';
    }
}

}  // namespace morvane
