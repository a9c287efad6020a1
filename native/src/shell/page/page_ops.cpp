/*
 * Turns a page message into a request, forms the reply envelope, screens addresses the page asks
 * to open, and runs the fs.* and os.type operations. run_file_operation reads the path argument,
 * builds an AppDataFiles for the call and dispatches on the name; as_json turns each result into
 * JSON. Every failure is a text string passed back unchanged.
 */
#include "shell/page/page_ops.hpp"

#include <cmath>
#include <fmt/format.h>
#include <regex>

#include "platform/os_type.hpp"
#include "shell/page/app_data_files.hpp"
#include "text/utf8.hpp"

namespace morvane::shell {

namespace {

std::string invalid_args(std::string_view op, std::string_view detail) {
    return fmt::format(invalid_operation_args_text, op, detail);
}

// A void result becomes JSON null, so a successful fs.mkdir or fs.writeTextFile replies null; an
// error's text passes through as it is.
template <class T>
std::expected<Json, std::string> as_json(std::expected<T, std::string> result) {
    if (!result) return std::unexpected(result.error());
    if constexpr (std::is_void_v<T>) {
        return Json(nullptr);
    } else {
        return Json(*result);
    }
}

}  // namespace

std::expected<PageRequest, std::string> parse_page_request(std::string_view text) {
    // With exceptions off, unparsable text gives a discarded value, which is not an object and so
    // is reported as malformed.
    const Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    const auto malformed = [] { return std::unexpected(std::string(malformed_request_text)); };
    if (!message.is_object()) return malformed();
    const auto kind = message.find("kind");
    const auto name = message.find("name");
    if (kind == message.end() || !kind->is_string() || name == message.end() || !name->is_string()) {
        return malformed();
    }
    PageRequest request;
    if (*kind == "invoke") request.kind = PageRequest::Kind::invoke;
    else if (*kind == "op") request.kind = PageRequest::Kind::op;
    else return malformed();
    request.name = name->get<std::string>();
    const auto args = message.find("args");
    // A missing or null args becomes an empty object; any other value is kept, and the argument
    // helpers then report the key as missing.
    request.args = args == message.end() || args->is_null() ? Json::object() : *args;
    return request;
}

std::string reply_envelope(bool ok, const Json& value) {
    // Unlike event_script, non-ASCII text is left unescaped here; invalid UTF-8 is replaced
    // instead of throwing.
    return Json{{"ok", ok}, {"value", value}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// C0 controls, DEL and C1 controls (U+0080 to U+009F); an ill-formed byte is none of them.
bool holds_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Each step advances by the decoded character's length, so a multi-byte character is
        // checked once as a whole.
        const Utf8Character character = decode_utf8_at(text, i);
        if (is_control_code_point(character.code_point)) return true;
        i += character.length;
    }
    return false;
}

}  // namespace

bool may_open_address(std::string_view address) {
    // Compiled once, on the first call.
    static const std::regex pattern{std::string(open_address_pattern), std::regex::ECMAScript};
    // Control characters are sought in the whole address, not only in the start that the pattern
    // sees.
    if (holds_control_character(address)) return false;
    // The engine recurses once for every character that ".+" takes, which a long address turns
    // into a stack overflow. The pattern decides on the address's first characters alone: ".+"
    // is met by the one character after the first word character, and any longer match has
    // that character too; so the pattern finds the same answer in the address's start.
    const std::string_view start = address.substr(0, open_address_decisive_bytes);
    return std::regex_search(start.begin(), start.end(), pattern);
}

std::expected<std::string, std::string> string_arg(std::string_view op, const Json& args,
                                                   std::string_view key) {
    if (!args.is_object()) return std::unexpected(invalid_args(op, fmt::format("missing {}", key)));
    const auto it = args.find(key);
    if (it == args.end()) return std::unexpected(invalid_args(op, fmt::format("missing {}", key)));
    if (!it->is_string()) return std::unexpected(invalid_args(op, fmt::format("{} must be a string", key)));
    return it->get<std::string>();
}

std::expected<double, std::string> number_arg(std::string_view op, const Json& args, std::string_view key) {
    if (!args.is_object()) return std::unexpected(invalid_args(op, fmt::format("missing {}", key)));
    const auto it = args.find(key);
    if (it == args.end()) return std::unexpected(invalid_args(op, fmt::format("missing {}", key)));
    // get<double> also takes integers, so 3 comes back as 3.0; a non-finite value is refused like
    // a non-number.
    if (!it->is_number() || !std::isfinite(it->get<double>())) {
        return std::unexpected(invalid_args(op, fmt::format("{} must be a number", key)));
    }
    return it->get<double>();
}

// os.type is listed with the file operations and is answered first in run_file_operation, with no
// path or folder.
bool is_file_operation(std::string_view name) {
    return name == "fs.exists" || name == "fs.readDir" || name == "fs.mkdir" ||
           name == "fs.readTextFile" || name == "fs.writeTextFile" || name == "os.type";
}

std::expected<Json, std::string> run_file_operation(std::string_view name, const Json& args,
                                                    const std::optional<std::string>& app_data_dir) {
    if (name == "os.type") return Json(platform::os_type_name());
    if (!is_file_operation(name)) {
        return std::unexpected(fmt::format(unknown_operation_text, name));
    }

    // The path is checked before the folder, so a request without a path reports the missing path
    // even when no folder is known.
    auto path = string_arg(name, args, "path");
    if (!path) return std::unexpected(path.error());
    // Formed afresh on every call, like every other use of the folder.
    if (!app_data_dir) return std::unexpected(std::string(no_app_data_folder_text));
    // The constructor resolves the base again each time, so a change to the folder or its links
    // shows on the next call.
    const AppDataFiles files{*app_data_dir};

    if (name == "fs.exists") return as_json(files.exists(*path));
    if (name == "fs.readTextFile") return as_json(files.read_text_file(*path));
    if (name == "fs.writeTextFile") {
        auto contents = string_arg(name, args, "contents");
        if (!contents) return std::unexpected(contents.error());
        return as_json(files.write_text_file(*path, *contents));
    }
    if (name == "fs.mkdir") {
        bool recursive = false;
        // args is an object here, since string_arg has already read the path from it; recursive is
        // optional and false when absent.
        if (args.contains("recursive")) {
            if (!args["recursive"].is_boolean()) {
                return std::unexpected(invalid_args(name, "recursive must be a boolean"));
            }
            recursive = args["recursive"].get<bool>();
        }
        return as_json(files.mkdir(*path, recursive));
    }
    // fs.readDir
    auto entries = files.read_dir(*path);
    if (!entries) return std::unexpected(entries.error());
    Json list = Json::array();
    for (const auto& entry : *entries) {
        // Keys are camelCase, as the page expects from fs.readDir.
        list.push_back({{"name", entry.name}, {"isDirectory", entry.is_directory}, {"isFile", entry.is_file}});
    }
    return list;
}

}  // namespace morvane::shell
