#include "platform/paths.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/windows/path_rules.hpp"
#include "platform/windows/text_win32.hpp"

namespace morvane::platform {

const char path_separator = windows::path_separator;

bool is_path_separator(char c) { return windows::is_path_separator(c); }

std::string join_path(std::string_view base, std::string_view name) {
    return windows::join_path(base, name);
}

namespace {

// Anything but plain success counts as no folder.
std::optional<std::string> known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &path);
    std::optional<std::string> folder;
    if (result == S_OK) folder = windows::narrow(path);
    CoTaskMemFree(path);  // owed even when the call fails
    return folder;
}

}  // namespace

std::optional<std::string> roaming_data_folder() { return known_folder(FOLDERID_RoamingAppData); }
std::optional<std::string> local_data_folder() { return known_folder(FOLDERID_LocalAppData); }

}  // namespace morvane::platform
