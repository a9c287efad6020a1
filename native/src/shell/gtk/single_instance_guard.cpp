#include "shell/gtk/single_instance_guard.hpp"

#include <filesystem>
#include <fmt/format.h>
#include <iostream>
#include <utility>

#include "desktop/single_instance_payload.hpp"
#include "platform/environment.hpp"
#include "shell/main_loop.hpp"

namespace morvane::shell {

namespace {

// A short folder of the user's own for the guard, in the folder for temporary files: $TMPDIR when
// it names an absolute path, else /tmp. A $TMPDIR that cannot hold it (missing, no folder, too
// deep for the socket's path) gives way to /tmp, as it does for the system's temporary files.
std::expected<std::string, std::string> private_folder(std::string_view identifier) {
    const auto temporary = platform::environment_variable("TMPDIR");
    if (!temporary || !temporary->starts_with('/') || *temporary == system_temporary_folder) {
        return platform::private_guard_folder(std::string(system_temporary_folder), identifier);
    }
    auto in_temporary = platform::private_guard_folder(*temporary, identifier);
    if (in_temporary) return in_temporary;
    auto in_system = platform::private_guard_folder(std::string(system_temporary_folder), identifier);
    if (in_system) return in_system;
    return std::unexpected(fmt::format(private_folders_failed_text, in_temporary.error(), in_system.error()));
}

// The guard's folder: the runtime folder, else the local data folder. One so deep that its
// socket's path is too long for a socket address gives way to a short folder of the user's own.
std::expected<std::string, std::string> guard_folder(const std::optional<std::string>& runtime,
                                                     const std::optional<std::string>& local_data,
                                                     std::string_view identifier) {
    const std::optional<std::string> usual = runtime ? runtime : local_data;
    if (!usual) return std::unexpected(std::string(no_guard_folder_text));
    if (platform::guard_fits_in(*usual, identifier)) return *usual;
    return private_folder(identifier);
}

std::string current_folder() {
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    return error ? std::string() : cwd.string();
}

}  // namespace

std::expected<platform::ClaimOutcome, std::string> claim_single_instance(
    const std::shared_ptr<AppHandle>& app, const SecondInstanceHandler& handler, std::string_view identifier,
    const std::vector<std::string>& args, const std::optional<std::string>& runtime,
    const std::optional<std::string>& local_data) {
    const auto folder = guard_folder(runtime, local_data, identifier);
    if (!folder) {
        std::cerr << fmt::format(no_guard_text, folder.error()) << '\n';
        return std::unique_ptr<platform::InstanceListener>();
    }
    const std::string payload = serialize_single_instance_payload({args, current_folder()});
    auto on_payload = [app, handler](std::string text) {
        auto received = parse_single_instance_payload(text);
        if (!received) return;
        post_to_main_loop([app, handler, received = std::move(*received)] {
            handler(*app, received.args, received.cwd);
        });
    };
    auto claim = platform::InstanceClaim::claim(*folder, identifier, payload, std::move(on_payload));
    if (!claim) {
        if (claim.error().running_copy_unreachable) return std::unexpected(claim.error().text);
        std::cerr << fmt::format(no_guard_text, claim.error().text) << '\n';
        return std::unique_ptr<platform::InstanceListener>();
    }
    return std::move(*claim);
}

}  // namespace morvane::shell
