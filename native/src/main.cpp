// The launcher's entry point: declares the DPI stand, builds the tray menu and runs the
// application on the desktop shell with the compiled-in configuration until its window closes.
#include "app/config.hpp"
#include "bridge/commands.hpp"
#include "desktop/tray.hpp"
#include "platform/dpi.hpp"
#include "shell/gtk/app.hpp"

int main(int argc, char** argv) {
    using namespace morvane;

    platform::declare_dpi_awareness();

    const TrayMenuItem quit{std::string(tray_item::quit), "Quit"};
    const TrayMenuItem hide{std::string(tray_item::hide), "Hide"};
    const TrayMenuItem show{std::string(tray_item::show), "Show"};
    TrayMenu tray_menu;
    tray_menu.add_item(quit).add_separator().add_item(hide).add_item(show);

    auto ran = shell::AppBuilder()
                   // The page writes its diagnostics to the web view's console; they belong in the
                   // launcher's own output.
                   .page_console_to_stdout(true)
                   .tray(std::move(tray_menu))
                   .on_tray_event(on_tray_event)
                   .single_instance([](AppHandle& app, const std::vector<std::string>& args,
                                       const std::string& cwd) { on_second_instance(app, args, cwd); })
                   .invoke_handler([](Invocation invocation) { dispatch_command(std::move(invocation)); })
                   .run(app_config, argc, argv);
    return shell::exit_status(ran);
}
