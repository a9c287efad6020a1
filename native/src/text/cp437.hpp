#pragma once
// Code page 437, the character set of ZIP entry names that are not marked as UTF-8.
#include <string>
#include <string_view>

namespace morvane {

// Each byte as its code page 437 character, in UTF-8. The lower half is ASCII, as in the IBM PC's
// character set; the upper half has accented letters, box drawing and symbols.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace morvane
