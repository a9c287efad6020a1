/*
 * Reads and sets the environment on POSIX under one mutex, and remembers the names the launcher
 * set for itself alone so that environment_for_child can leave them out of a child's entries.
 */
#include "platform/environment.hpp"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/posix/environment_posix.hpp"
#include "platform/system_error.hpp"

// The process's "NAME=value" array, walked under the lock when a child's environment is built.
extern char** environ;

namespace morvane::platform {

namespace {

// Guards the environment and the names below.
std::mutex environment_mutex;
// Variables the launcher added for itself alone.
std::set<std::string, std::less<>> launcher_only_names;

// The text before the first "=", or the whole entry when there is none: "PATH=/bin" gives "PATH".
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::optional<std::string> environment_variable(std::string_view name) {
    const std::string key(name);
    std::lock_guard lock(environment_mutex);
    const char* value = std::getenv(key.c_str());
    if (!value) return std::nullopt;
    // The value is copied before the lock is released, so no other thread's change can reach it in
    // between.
    return std::string(value);
}

std::expected<void, std::string> set_environment_variable(std::string_view name,
                                                          std::string_view value) {
    if (auto checked = check_variable(name, value); !checked) return checked;
    const std::string key(name);
    const std::string text(value);
    std::lock_guard lock(environment_mutex);
    if (::setenv(key.c_str(), text.c_str(), 1) != 0) return std::unexpected(system_error_text(errno));
    // Set on purpose now, so it is the children's too.
    launcher_only_names.erase(key);
    return {};
}

std::expected<void, std::string> set_launcher_only_variable(std::string_view name,
                                                            std::string_view value) {
    if (auto checked = check_variable(name, value); !checked) return checked;
    const std::string key(name);
    const std::string text(value);
    std::lock_guard lock(environment_mutex);
    // A value already present is left as it is, and its name is not added to launcher_only_names,
    // so children still get the user's value.
    if (std::getenv(key.c_str())) return {};
    if (::setenv(key.c_str(), text.c_str(), 0) != 0) return std::unexpected(system_error_text(errno));
    launcher_only_names.insert(key);
    return {};
}

std::vector<std::string> environment_for_child(
    const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> entries;
    {
        std::lock_guard lock(environment_mutex);
        for (char** entry = environ; entry && *entry; ++entry) {
            // Matching on the name alone drops every launcher-only entry, whatever its value now.
            if (!launcher_only_names.contains(name_of(*entry))) entries.emplace_back(*entry);
        }
    }
    // The extra pairs are merged after the lock is released, since only the copied entries are
    // changed.
    for (const auto& [name, value] : extra) {
        // Each extra name replaces every entry of that name, and a later pair replaces an earlier
        // one of the same name: extras A=1 then A=2 leave only "A=2".
        std::erase_if(entries, [&](const std::string& e) { return name_of(e) == name; });
        entries.push_back(name + "=" + value);
    }
    return entries;
}

}  // namespace morvane::platform
