#pragma once
// Texts at the Win32 boundary: UTF-8 paths in, system messages out. Windows builds only.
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

// The system's description of an error code, without the line end it comes with.
inline std::string system_message(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message = length ? narrow(buffer) : "error " + std::to_string(error);
    LocalFree(buffer);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

}  // namespace morvane::platform::windows
