/*
 * Win32 error numbers as UTF-8 text. The system's message comes from FormatMessageW, falling back
 * to "error N" when the system has none. The last-error forms read GetLastError at the moment of
 * the call.
 */
#include "platform/system_error.hpp"

#include <windows.h>

#include "platform/windows/text_win32.hpp"

namespace morvane::platform {

// Without the line end the system's message comes with.
std::string system_error_description(int error_number) {
    const auto error = static_cast<DWORD>(error_number);
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message = length ? windows::narrow(buffer) : "error " + std::to_string(error);
    LocalFree(buffer);
    // Trailing CR, LF and blanks are stripped, so "Access is denied.\r\n" becomes "Access is
    // denied.".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

std::string last_error_description() { return system_error_description(static_cast<int>(GetLastError())); }

std::string last_error_text() { return system_error_text(static_cast<int>(GetLastError())); }

}  // namespace morvane::platform
