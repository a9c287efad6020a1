/*
 * Reads and sets the process environment under one mutex and keeps the names the launcher set for
 * itself alone, so that environment_block can leave them out of a child's environment.
 * set_launcher_only_variable records a name only when it set the variable itself, and
 * set_environment_variable drops the record once that name is set on purpose. environment_block
 * copies the current strings without the recorded names, lays the extra pairs over them, and sorts
 * them by name without regard to case.
 */
#include "platform/environment.hpp"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <mutex>

#include "platform/system_error.hpp"
#include "platform/windows/environment_win32.hpp"
#include "platform/windows/text_win32.hpp"

namespace morvane::platform {

namespace {

// Guards the environment and the names below.
std::mutex environment_mutex;
// Variables the launcher added for itself alone.
std::vector<std::wstring> launcher_only_names;

// Names of the environment are compared without regard to letter case.
bool same_name(std::wstring_view a, std::wstring_view b) {
    // Lengths must match first, then each letter is compared through towupper, so "Path" and
    // "PATH" are the same name.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towupper(x) == std::towupper(y);
           });
}

// Callers hold environment_mutex, because launcher_only_names has no lock of its own.
bool launcher_only(std::wstring_view name) {
    return std::ranges::any_of(launcher_only_names, [&](const std::wstring& n) { return same_name(n, name); });
}

}  // namespace

std::optional<std::string> environment_variable(std::string_view name) {
    const std::wstring wide_name = windows::wide(name);
    std::lock_guard lock(environment_mutex);
    // With no buffer the call gives the size needed including the terminating NUL, so a set but
    // empty variable gives 1; zero is taken as unset.
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD written = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    // The second call gives the characters written without the NUL, one fewer than size, and the
    // string is cut to that.
    value.resize(written);
    return windows::narrow(value.c_str());
}

std::expected<void, std::string> set_environment_variable(std::string_view name,
                                                          std::string_view value) {
    if (auto checked = check_variable(name, value); !checked) return checked;
    const std::wstring wide_name = windows::wide(name);
    std::lock_guard lock(environment_mutex);
    if (!SetEnvironmentVariableW(wide_name.c_str(), windows::wide(value).c_str())) {
        return std::unexpected(last_error_text());
    }
    // Set on purpose now, so it is the children's too.
    std::erase_if(launcher_only_names, [&](const std::wstring& n) { return same_name(n, wide_name); });
    return {};
}

std::expected<void, std::string> set_launcher_only_variable(std::string_view name,
                                                            std::string_view value) {
    if (auto checked = check_variable(name, value); !checked) return checked;
    const std::wstring wide_name = windows::wide(name);
    std::lock_guard lock(environment_mutex);
    // A variable that already exists, even one set from outside, is left as it is and not
    // recorded, so it still reaches the children.
    if (GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0) != 0) return {};
    if (!SetEnvironmentVariableW(wide_name.c_str(), windows::wide(value).c_str())) {
        return std::unexpected(last_error_text());
    }
    // Each name is recorded once, whatever the case it was given in.
    if (!launcher_only(wide_name)) launcher_only_names.push_back(wide_name);
    return {};
}

std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra) {
    // Example: "=C:=C:\work" gives "=C:", and "PATH=x" gives "PATH".
    auto name_of = [](std::wstring_view entry) {
        // Names of the hidden per-drive entries start with "=": look for the separator after it.
        return entry.substr(0, entry.find(L'=', 1));
    };
    std::vector<std::wstring> entries;
    {
        std::lock_guard lock(environment_mutex);
        wchar_t* block = GetEnvironmentStringsW();
        // The block is a run of NUL-ended strings closed by an empty one; each step moves past the
        // current string and its NUL.
        for (const wchar_t* entry = block; entry && *entry; entry += std::wcslen(entry) + 1) {
            if (!launcher_only(name_of(entry))) entries.emplace_back(entry);
        }
        if (block) FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : extra) {
        const std::wstring wide_name = windows::wide(name);
        // An extra pair replaces any entry of the same name in any case, and a later pair in extra
        // replaces an earlier one.
        std::erase_if(entries, [&](const std::wstring& e) { return same_name(name_of(e), wide_name); });
        entries.push_back(wide_name + L"=" + windows::wide(value));
    }
    std::sort(entries.begin(), entries.end(), [&](const std::wstring& a, const std::wstring& b) {
        const auto x = name_of(a);
        const auto y = name_of(b);
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](wchar_t p, wchar_t q) {
            return std::towupper(p) < std::towupper(q);
        });
    });
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    // This last NUL closes the block after the final entry's own NUL.
    block += L'\0';
    return block;
}

}  // namespace morvane::platform
