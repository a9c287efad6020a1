// The shell with a probe page instead of the launcher page: the same library, window and page
// interface, plus one command that sends an event from a worker thread. Addresses the page opens
// are printed ("opened: <address>") instead of reaching a browser.
#include <iostream>
#include <thread>

#include "app/config.hpp"
#include "bridge/commands.hpp"
#include "desktop/tray.hpp"
#include "shell/gtk/app.hpp"

namespace {

using namespace morvane;

const std::thread::id main_thread = std::this_thread::get_id();

// probe_emit_from_worker {event, payload}: a new thread sends the event to the window "main" and
// then resolves with whether it ran off the main thread.
void probe_commands(Invocation invocation) {
    if (invocation.name != "probe_emit_from_worker") return dispatch_command(std::move(invocation));
    std::thread([invocation = std::move(invocation)] {
        const auto& args = invocation.args;
        if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
            return invocation.reply.reject(Json("probe_emit_from_worker needs an event name"));
        }
        auto window = invocation.app->get_window(main_window_label);
        if (!window) return invocation.reply.reject(Json("no main window"));
        auto sent = invocation.app->emit_to(*window, args["event"].get<std::string>(), args.value("payload", Json()));
        if (!sent) return invocation.reply.reject(Json(sent.error()));
        invocation.reply.resolve(Json(std::this_thread::get_id() != main_thread));
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    auto ran = shell::AppBuilder()
                   .single_instance([](AppHandle& app, const std::vector<std::string>& args,
                                       const std::string& cwd) { on_second_instance(app, args, cwd); })
                   .invoke_handler(probe_commands)
                   .address_opener([](const std::string& address) -> std::expected<void, std::string> {
                       std::cout << "opened: " << address << std::endl;
                       return {};
                   })
                   .page_console_to_stdout(true)
                   .run(app_config, argc, argv);
    return shell::exit_status(ran);
}
