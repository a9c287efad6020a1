/*
 * Builds the single command line a Windows child is started with: quote_argument escapes one item,
 * and build_command_line puts the quoted program path first and each quoted item after one space,
 * refusing the whole line if any item holds a NUL.
 */
#include "platform/windows/command_line.hpp"

namespace morvane::platform::windows {

std::string quote_argument(std::string_view item, bool always_quote) {
    const bool quote = always_quote || item.empty() ||
                       item.find_first_of(" \t") != std::string_view::npos;
    std::string out;
    out.reserve(item.size() + 2);
    if (quote) out += '"';
    // Counts the backslashes just seen; they matter only when a double quote or the closing quote
    // follows. Example: the item a\"b (one backslash, then a quote) becomes a\\\"b, because the
    // run of one is doubled and the quote gets one more.
    std::size_t backslashes = 0;
    for (char c : item) {
        if (c == '\\') {
            ++backslashes;
        } else {
            // The run before a quote is doubled, and the quote itself gets one more.
            if (c == '"') out.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        out += c;
    }
    if (quote) {
        out.append(backslashes, '\\');
        out += '"';
    }
    return out;
}

std::expected<std::string, std::string> build_command_line(std::string_view program,
                                                           const std::vector<std::string>& args) {
    if (program.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(nul_in_argument_text));
    }
    std::string line = quote_argument(program, true);
    for (const std::string& item : args) {
        if (item.find('\0') != std::string::npos) {
            return std::unexpected(std::string(nul_in_argument_text));
        }
        line += ' ';
        line += quote_argument(item);
    }
    return line;
}

}  // namespace morvane::platform::windows
