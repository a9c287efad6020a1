#pragma once
// Between the UTF-16 texts of the Windows interfaces and the UTF-8 texts of the launcher.
#include <string>
#include <string_view>

namespace morvane::platform::windows {

// Each unpaired surrogate becomes one U+FFFD; everything else converts unchanged.
std::string utf16_to_utf8(std::u16string_view text);

// The text is valid UTF-8 (the launcher's texts are); an ill-formed sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace morvane::platform::windows
