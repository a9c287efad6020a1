#include "process/launch.hpp"

#include <fmt/format.h>
#include <iostream>
#include <memory>
#include <system_error>
#include <thread>

#include "app/deployment.hpp"
#include "app/events.hpp"
#include "files/game_folder.hpp"
#include "game/auth_token.hpp"
#include "game/client_args.hpp"
#include "game/server_info_fetch.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "process/client_check.hpp"
#include "process/file_log.hpp"
#include "process/output_lines.hpp"
#include "text/utf8.hpp"

namespace morvane {

namespace {

// Reads the client's output to its end and waits for it on a thread of its own, then clears the
// flag. Without a thread to spare the pipes are closed and only the exit is waited for.
void watch_in_background(platform::ChildProcess client) {
    auto shared = std::make_shared<platform::ChildProcess>(std::move(client));
    try {
        std::thread([shared] {
            drain_client_output(*shared);
            (void)shared->wait();
            client_running.store(false, std::memory_order_relaxed);
        }).detach();
    } catch (const std::system_error&) {
        shared->release([] { client_running.store(false, std::memory_order_relaxed); });
    }
}

// Window work after the start must not end the launch: a failure is reported and the watch goes
// on, so the flag is still cleared and the window still comes back.
void report_after_start(const Outcome& outcome, fmt::format_string<const std::string&> templ) {
    if (!outcome) std::cerr << fmt::format(templ, outcome.error()) << '\n';
}

}  // namespace

std::expected<void, std::string> run_game(AppHandle& app, bool test_server, bool razor) {
    return run_game_at(app, test_server, razor, deployment::api_base_url);
}

std::expected<void, std::string> run_game_at(AppHandle& app, bool test_server, bool razor,
                                             std::string_view api_base_url) {
    // Every client started from now on inherits it.
    if (auto set = platform::set_environment_variable(testowa_variable, testowa_value); !set) {
        std::cerr << set.error() << '\n';
    }
    std::cout << fmt::format("{}\n", testowa_set_text) << std::flush;

    auto game_folder = game_folder_path(app);
    if (!game_folder) return std::unexpected(game_folder.error());
    const std::string client_folder = platform::join_path(*game_folder, client_folder_name);
    return launch_client(app, client_folder, test_server, razor, api_base_url);
}

std::expected<void, std::string> launch_client(AppHandle& app, const std::string& client_folder,
                                               bool test_server, bool razor,
                                               std::string_view api_base_url) {
    auto info = fetch_server_info(api_base_url);
    if (!info) return std::unexpected(info.error());

    const std::optional<Window> window = app.get_window(main_window_label);
    if (!window) return std::unexpected(std::string(launch_window_missing_text));

    auto client_found = check_client_process();
    if (!client_found) return std::unexpected(client_found.error());
    if (*client_found && !test_server) {
        // The page follows the client that already runs; nothing is started.
        auto sent = update_launcher_state(app, *window, LauncherState::ClientRunning);
        if (!sent) return std::unexpected(sent.error());
        return {};
    }

    const std::vector<std::string> args =
        build_client_args(client_folder, std::move(*info), test_server, razor);
    const std::string program = platform::join_path(client_folder, client_program_name);

    // From here the file log writes. When no client comes of this launch, the flag goes back to
    // what it was, so a failed start leaves the log as quiet as before.
    const bool flag_was_set = client_running.exchange(true, std::memory_order_relaxed);
    const auto restore_flag = [flag_was_set] {
        if (!flag_was_set) client_running.store(false, std::memory_order_relaxed);
    };

    auto token = build_auth_token();
    if (!token) {
        restore_flag();
        return std::unexpected(token.error());
    }

    platform::SpawnRequest request;
    request.program = program;
    request.args = args;
    request.working_folder = client_folder;
    request.extra_environment = {{std::string(auth_token_variable), std::move(*token)}};
    request.input = platform::ChildInput::Inherit;
    auto client = platform::spawn_process(request);
    if (!client) {
        const std::string text = fmt::format(start_failed_text, client.error());
        log_message(text);
        restore_flag();
        return std::unexpected(text);
    }

    if (auto pid_file = write_pid_file(app, client->id()); !pid_file) {
        // The launch answers now, but the client runs on: its output is still read and logged
        // (a closed pipe would kill it at its next line), and its exit still clears the flag.
        watch_in_background(std::move(*client));
        return std::unexpected(pid_file.error());
    }

    report_after_start(update_launcher_state(app, *window, LauncherState::ClientRunning),
                       state_update_failed_text);
    report_after_start(hide_main_window(app), hide_failed_text);

    drain_client_output(*client);
    const auto waited = client->wait();
    client_running.store(false, std::memory_order_relaxed);
    report_after_start(waited, wait_failed_text);

    report_after_start(update_launcher_state(app, *window, LauncherState::Idle),
                       state_update_failed_text);
    report_after_start(app.show(*window), show_failed_text);
    return {};
}

std::expected<void, std::string> write_pid_file(AppHandle& app, int process_id) {
    auto folder = app.app_local_data_dir();
    if (!folder) return std::unexpected(std::string(no_resource_dir_text));
    // Replaced whole and closed at once: no launch holds it open, so a later launch can always put
    // its own in its place, on every platform.
    return platform::replace_file(platform::join_path(*folder, pid_file_name), std::to_string(process_id));
}

Outcome hide_main_window(AppHandle& app) {
    const std::optional<Window> window = app.get_window(main_window_label);
    if (!window) return std::unexpected(std::string(launch_window_missing_text));
    return app.hide(*window);
}

void drain_client_output(platform::ChildProcess& client) {
    LineSplitter error_lines([](std::string_view line) {
        write_log_line(fmt::format(stderr_line_text, to_valid_utf8(line)));
    });
    client.read_output([&](platform::OutputStream stream, std::string_view bytes) {
        if (stream == platform::OutputStream::Stderr) error_lines.feed(bytes);
    });
    error_lines.finish();
}

}  // namespace morvane
