#pragma once
// The page interface of one window: the init script, the script message handler that receives
// the page's requests, and the answers to them. Commands go to the command handler; the shell's
// own operations (files, window, operating-system type, opening links) are answered here.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "bridge/commands.hpp"
#include "shell/gtk/gtk_app_handle.hpp"

namespace morvane::shell {

using CommandHandler = std::function<void(Invocation)>;
// Opens an address with the system's default program; the text of the failure otherwise.
using AddressOpener = std::function<std::expected<void, std::string>(const std::string& address)>;

inline constexpr std::string_view page_message_handler_name = "morvane";
inline constexpr std::string_view init_script_resource = "/morvane/shell/init_script.js";

std::expected<void, std::string> open_with_system(const std::string& address);

struct PageInterfaceSettings {
    std::shared_ptr<GtkAppHandle> app;
    CommandHandler command_handler;
    AddressOpener open_address;
};

class PageInterface {
public:
    // Installs the init script and the message handler into `content`; `view` shows the page of the
    // window `label`. Lives as long as the window.
    static std::expected<std::unique_ptr<PageInterface>, std::string> attach(
        PageInterfaceSettings settings, std::string label, WebKitWebView* view,
        WebKitUserContentManager* content);

    PageInterface(const PageInterface&) = delete;
    PageInterface& operator=(const PageInterface&) = delete;
    ~PageInterface();

private:
    struct Press {
        int button = 0;
        int x_root = 0;
        int y_root = 0;
        guint32 time = GDK_CURRENT_TIME;
    };
    class PendingReply;

    PageInterface(PageInterfaceSettings settings, std::string label, WebKitWebView* view,
                  WebKitUserContentManager* content);

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);

    void handle(const std::string& text, std::shared_ptr<PendingReply> reply);
    void run_window_operation(const std::string& name, const Json& args, std::shared_ptr<PendingReply> reply);

    PageInterfaceSettings settings_;
    std::string label_;
    WebKitWebView* view_;
    WebKitUserContentManager* content_;
    gulong message_handler_id_ = 0;
    gulong press_handler_id_ = 0;
    Press last_press_;
};

}  // namespace morvane::shell
