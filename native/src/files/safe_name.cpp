#include "files/safe_name.hpp"

namespace morvane {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// "C:" and the like at the start: a drive, which would leave the folder on Windows.
bool starts_with_drive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// ".." and the names Windows trims into it (trailing dots and blanks go, so ".. " and "..." may
// climb there): any part of dots and blanks only, with at least two dots.
bool climbs(std::string_view part) {
    if (part.find_first_not_of(". ") != std::string_view::npos) return false;
    return part.find('.') != part.rfind('.');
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
        if (climbs(part)) {
            if (depth == 0) return false;
            --depth;
        } else if (part.find_first_not_of(". ") != std::string_view::npos) {
            // A component with a drive in it ("x/C:..") is no prefix: only the first one counts.
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace morvane
