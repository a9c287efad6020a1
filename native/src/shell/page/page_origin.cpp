/*
 * Builds everything the page's own origin needs without touching the disk: the entry address, the
 * check that a navigation stays on the origin, the bundle key for a request path, and the content
 * type for a file. The first two functions both start from page_origin, and resource_key_for and
 * content_type_for work on request paths. The path is normalised to begin with a slash, refused
 * when any segment is "..", and only then prefixed with page_resource_prefix.
 */
#include "shell/page/page_origin.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fmt/format.h>
#include <utility>

namespace morvane::shell {

std::string page_entry_address(std::string_view entry) { return fmt::format("{}/{}", page_origin, entry); }

bool is_page_address(std::string_view address) {
    const std::string prefix = fmt::format("{}/", page_origin);
    if (address.size() < prefix.size()) return false;
    // Scheme and host compare without letter case, as the engine writes them in lower case anyway.
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return false;
    }
    return true;
}

// Worked cases: "" becomes "/" and then "/index.html", giving "/morvane/page/index.html"; "css/"
// gives "/morvane/page/css/index.html"; "/a/../b" gives nothing.
std::optional<std::string> resource_key_for(std::string_view request_path) {
    std::string path(request_path);
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    if (path.back() == '/') path += "index.html";
    // GResource keys are plain texts, but a climbing path is refused rather than trusted to miss.
    std::size_t start = 0;
    // Walks the segments between slashes. The bound uses <= so the segment after the last slash is
    // checked too, and min() turns npos into the end of the path. After the last segment start
    // passes size() and the loop ends.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        // Both the text and the length must match, so only a segment of exactly ".." is refused;
        // "a..b" and "..." are kept.
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return std::nullopt;
        start = end + 1;
    }
    return fmt::format("{}{}", page_resource_prefix, path);
}

std::string content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".webp", "image/webp"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
    }};
    // A dot counts only when no slash follows it, so "v1.2/file" gets no extension and falls
    // through to octet-stream, as does a name without any dot.
    const auto dot = path.rfind('.');
    if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
        std::string extension(path.substr(dot));
        // The byte is taken as unsigned char so that std::tolower never sees a negative value.
        // With this, ".PNG" and ".Png" both map to image/png.
        std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
        for (const auto& [ext, type] : types) {
            if (ext == extension) return std::string(type);
        }
    }
    return "application/octet-stream";
}

}  // namespace morvane::shell
