#pragma once
// Texts at the Win32 boundary: UTF-8 in, UTF-8 out. Windows builds only.
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/windows/wide_text.hpp"

namespace morvane::platform::windows {

inline std::wstring wide(std::string_view text) {
    const std::u16string units = utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

inline std::string narrow(const wchar_t* text) {
    return utf16_to_utf8(reinterpret_cast<const char16_t*>(text));
}

}  // namespace morvane::platform::windows
