/*
 * The Win32 side of the platform path functions. Separator tests and joins forward to the plain
 * Windows path rules. resolve_links walks a path one component at a time and swaps each reparse
 * point (link or junction) for the final path the system reports when opening through it. The
 * roaming and local data folders come from known-folder queries. Texts cross the boundary as
 * UTF-16 via wide and narrow.
 */
#include "platform/paths.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <vector>

#include "platform/windows/file_handle_win32.hpp"
#include "platform/windows/path_rules.hpp"
#include "platform/windows/text_win32.hpp"

namespace morvane::platform {

const char path_separator = windows::path_separator;

bool is_path_separator(char c) { return windows::is_path_separator(c); }

std::string join_path(std::string_view base, std::string_view name) {
    return windows::join_path(base, name);
}

namespace {

namespace fs = std::filesystem;

constexpr std::wstring_view long_path_prefix = L"\\\\?\\";
constexpr std::wstring_view long_unc_prefix = L"\\\\?\\UNC\\";

// Where a link or junction leads, as the system names the file it opens through it; the long-path
// prefix the system puts in front goes again.
std::optional<fs::path> final_path(const fs::path& link) {
    // FILE_FLAG_BACKUP_SEMANTICS lets folders, and so junctions, be opened; without
    // FILE_FLAG_OPEN_REPARSE_POINT the open follows the link to its target.
    const FileHandle file = windows::owned(CreateFileW(link.c_str(), FILE_READ_ATTRIBUTES,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return std::nullopt;
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(windows::as_handle(file), name.data(),
                                                       static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return std::nullopt;
        // On success the returned length excludes the terminator; when the buffer is too small it
        // is the size needed including it, so the buffer grows to that and the call repeats.
        if (length < name.size()) {
            std::wstring text(name.data(), length);
            // Checked before the plain prefix, which the UNC form also starts with:
            // "\\?\UNC\server\share" becomes "\\server\share".
            if (text.starts_with(long_unc_prefix)) return fs::path(L"\\\\" + text.substr(long_unc_prefix.size()));
            if (text.starts_with(long_path_prefix)) return fs::path(text.substr(long_path_prefix.size()));
            return fs::path(text);
        }
        name.resize(length);
    }
}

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

std::optional<std::string> resolve_links(const std::string& path) {
    const fs::path whole{windows::wide(path)};
    const fs::path rest = whole.relative_path();
    // The root (drive or share) is taken as given; only the components after it are examined.
    fs::path resolved = whole.root_path();
    for (auto it = rest.begin(); it != rest.end(); ++it) {
        // Empty elements, as from a trailing separator, and "." add nothing to the path.
        if (it->empty() || *it == L".") continue;
        fs::path candidate = resolved / *it;
        const DWORD attributes = GetFileAttributesW(candidate.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            // Not there (or not reachable): nothing further down can be a link of its own.
            for (; it != rest.end(); ++it) {
                if (!it->empty() && *it != L".") resolved /= *it;
            }
            return windows::narrow(resolved.c_str());
        }
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            auto real = final_path(candidate);
            // A link whose target cannot be opened or named fails the whole resolution.
            if (!real) return std::nullopt;
            // The final path is complete, so it replaces everything resolved so far, and later
            // components are appended to the target.
            resolved = std::move(*real);
        } else {
            resolved = std::move(candidate);
        }
    }
    return windows::narrow(resolved.c_str());
}

std::optional<std::string> roaming_data_folder() { return known_folder(FOLDERID_RoamingAppData); }
std::optional<std::string> local_data_folder() { return known_folder(FOLDERID_LocalAppData); }

}  // namespace morvane::platform
