#pragma once
// What the helper programs share: raw writes to their standard handles (no C runtime text mode
// between them and the pipe), their arguments as the system splits them, texts in UTF-8.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <string_view>
#include <vector>

namespace morvane::helpers {

inline std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

inline std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

inline void write_to(DWORD standard_handle, std::string_view bytes) {
    const HANDLE out = GetStdHandle(standard_handle);
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return;
        bytes.remove_prefix(written);
    }
}

// The program's command line as CommandLineToArgvW splits it, the program name first.
inline std::vector<std::wstring> arguments() {
    int count = 0;
    wchar_t** items = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args(items, items + count);
    LocalFree(items);
    return args;
}

// Each item in UTF-8 followed by a NUL, which no argument can hold.
inline std::string nul_ended(const std::vector<std::wstring>& items) {
    std::string out;
    for (const std::wstring& item : items) {
        out += utf8(item);
        out += '\0';
    }
    return out;
}

inline std::wstring environment_value(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// The whole of a file, or of an open handle, as bytes.
inline std::string read_all(HANDLE handle) {
    std::string content;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &n, nullptr) && n > 0) content.append(buffer, n);
    return content;
}

inline std::string read_file(const std::wstring& path) {
    // Shared with every other holder, a writer included.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string content = read_all(file);
    CloseHandle(file);
    return content;
}

inline void write_file(const std::wstring& path, std::string_view bytes) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace morvane::helpers
