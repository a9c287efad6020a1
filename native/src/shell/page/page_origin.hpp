#pragma once
// The page's own origin, morvane://app/: its addresses, the keys under which the page assets
// compiled into the executable are kept, and the content types they are served with. Nothing is
// read from disk.
#include <optional>
#include <string>
#include <string_view>

namespace morvane::shell {

inline constexpr std::string_view page_scheme = "morvane";
inline constexpr std::string_view page_host = "app";
inline constexpr std::string_view page_origin = "morvane://app";
// Where every executable's page bundle keeps its files.
inline constexpr std::string_view page_resource_prefix = "/morvane/page";

// The address the window opens: the configured entry below the page origin.
std::string page_entry_address(std::string_view entry);

// Whether a navigation stays on the page's own origin.
bool is_page_address(std::string_view address);

// The bundle key for a request path ("/" gives the entry "index.html"); nothing for a path that
// climbs out with "..".
std::optional<std::string> resource_key_for(std::string_view request_path);

// The content type announced for a file, by its extension; module scripts need a script type.
std::string content_type_for(std::string_view path);

}  // namespace morvane::shell
