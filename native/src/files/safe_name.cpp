#include "files/safe_name.hpp"

namespace morvane {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// "C:" and the like at the start: a drive, which would leave the folder on Windows.
bool starts_with_drive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

}  // namespace

bool is_safe_relative_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return false;
    // A leading separator is a root; two of them begin a share, device or verbatim prefix.
    if (!name.empty() && is_separator(name.front())) return false;
    if (starts_with_drive(name)) return false;

    long depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (depth == 0) return false;
            --depth;
        } else if (!part.empty() && part != ".") {
            // A component with a drive in it ("x/C:..") is no prefix: only the first one counts.
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace morvane
