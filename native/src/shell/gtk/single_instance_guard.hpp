#pragma once
// The single-instance guard at start-up: the folder it lives in, the claim, and the way a second
// start's payload takes to the handler on the event loop.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "platform/single_instance.hpp"

namespace morvane::shell {

// What the running copy does with a later start's arguments and working folder.
using SecondInstanceHandler =
    std::function<void(AppHandle&, const std::vector<std::string>& args, const std::string& cwd)>;

inline constexpr std::string_view no_guard_text = "running without the single-instance guard: {}";
inline constexpr std::string_view no_guard_folder_text = "no folder for its socket";
inline constexpr std::string_view system_temporary_folder = "/tmp";
// Why neither $TMPDIR nor /tmp could hold the guard's private folder.
inline constexpr std::string_view private_folders_failed_text = "{}; {}";

// Claims the guard for this start, in the runtime folder, else the local data folder (which must
// exist), else a short private one. Gives the running copy's listener, which hands every payload
// of a later start to `handler` on the event loop; none when the launcher runs on without the
// guard, which is said on standard error; or HandedOver once a copy already running has taken
// `args` and this start's working folder. Fails when a running copy holds the guard but cannot be
// reached, so that no second copy runs beside it.
std::expected<platform::ClaimOutcome, std::string> claim_single_instance(
    const std::shared_ptr<AppHandle>& app, const SecondInstanceHandler& handler, std::string_view identifier,
    const std::vector<std::string>& args, const std::optional<std::string>& runtime,
    const std::optional<std::string>& local_data);

}  // namespace morvane::shell
