#pragma once
// The shell's own page operations that need no window: file access below the application-data
// folder, the operating-system type, and the rule for addresses the page may open.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morvane::shell {

using Json = nlohmann::json;

inline constexpr std::string_view malformed_request_text = "malformed request from the page";
inline constexpr std::string_view unknown_operation_text = "operation {} not found";
inline constexpr std::string_view invalid_operation_args_text = "invalid args for {}: {}";
inline constexpr std::string_view no_app_data_folder_text = "the application-data folder is not known";
inline constexpr std::string_view address_not_allowed_text = "address not allowed: {}";

// One call from the page: a native command ("invoke") or one of the shell's own operations ("op").
struct PageRequest {
    enum class Kind { invoke, op };
    Kind kind;
    std::string name;
    Json args;  // an empty object when the page gave none
};
std::expected<PageRequest, std::string> parse_page_request(std::string_view text);

// The text that settles the page's promise: {"ok":true,"value":...} resolves it with the value,
// {"ok":false,"value":...} rejects it with the value itself.
std::string reply_envelope(bool ok, const Json& value);

// Addresses the page may open with the system: mail and telephone links and web addresses, as
// the pattern finds them at the start of the address, letter case included. An address that
// holds a control character (a line feed, say) is refused whatever its start: the pattern looks
// at its start only, and the system's opener would take the rest.
inline constexpr std::string_view open_address_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
// The pattern looks no further than this into an address: its longest start, "https://", one
// word character and the one character after it, with room to spare.
inline constexpr std::size_t open_address_decisive_bytes = 64;
bool may_open_address(std::string_view address);

// fs.exists, fs.readDir, fs.mkdir, fs.readTextFile, fs.writeTextFile and os.type.
bool is_file_operation(std::string_view name);
std::expected<Json, std::string> run_file_operation(std::string_view name, const Json& args,
                                                    const std::optional<std::string>& app_data_dir);

// Reads a named member of the operation's arguments; the text of the refusal when it is missing or
// of another JSON type.
std::expected<std::string, std::string> string_arg(std::string_view op, const Json& args,
                                                   std::string_view key);
std::expected<double, std::string> number_arg(std::string_view op, const Json& args, std::string_view key);

}  // namespace morvane::shell
