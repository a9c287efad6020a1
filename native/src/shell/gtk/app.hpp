#pragma once
// The desktop web-view shell on GTK 3 and WebKitGTK: one window per configured label holding the
// page, the page interface, the tray and the single-instance guard, run on the main thread.
//
// Every executable built on it links one page bundle (see morvane_page_resources in the build),
// whose files the window shows under morvane://app/.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "app/config.hpp"
#include "desktop/tray.hpp"
#include "shell/gtk/page_interface.hpp"
#include "shell/gtk/single_instance_guard.hpp"

namespace morvane::shell {

inline constexpr std::string_view startup_failure_text = "An error occurred while running the application: {}";

using TrayEventHandler = std::function<void(AppHandle&, const TrayEvent&)>;

class AppBuilder {
public:
    AppBuilder& tray(TrayMenu menu);
    AppBuilder& on_tray_event(TrayEventHandler handler);
    AppBuilder& single_instance(SecondInstanceHandler handler);
    AppBuilder& invoke_handler(CommandHandler handler);
    // How addresses that the page may open reach the system; the desktop's default browser unless
    // replaced.
    AppBuilder& address_opener(AddressOpener opener);
    AppBuilder& page_console_to_stdout(bool on);

    // Builds and runs the application until its last window has closed. A start that finds a
    // running copy hands its arguments over and returns at once. The error text when the
    // application cannot be built or run; no window is left then.
    std::expected<void, std::string> run(const AppConfig& config, int argc, char** argv);

private:
    std::optional<TrayMenu> tray_menu_;
    TrayEventHandler tray_handler_;
    SecondInstanceHandler second_instance_handler_;
    CommandHandler command_handler_;
    AddressOpener address_opener_ = open_with_system;
    bool console_to_stdout_ = false;
};

// The process's exit status after `AppBuilder::run`; a failure's text goes to standard error
// first, in the start-up failure's words.
int exit_status(const std::expected<void, std::string>& ran);

}  // namespace morvane::shell
