// The launcher's shell with the round-trip bench page instead of the launcher page: the same
// library, window, page interface and command handler, the page's console copied to standard
// output so the bench reads the page's figures there.
#include "app/config.hpp"
#include "bridge/commands.hpp"
#include "shell/gtk/app.hpp"

int main(int argc, char** argv) {
    using namespace morvane;
    auto ran = shell::AppBuilder()
                   .invoke_handler([](Invocation invocation) { dispatch_command(std::move(invocation)); })
                   .page_console_to_stdout(true)
                   .run(app_config, argc, argv);
    return shell::exit_status(ran);
}
