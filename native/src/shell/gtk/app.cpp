#include "shell/gtk/app.hpp"

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <iostream>
#include <memory>
#include <utility>

#include "platform/environment.hpp"
#include "platform/folder_listing.hpp"
#include "platform/output_file.hpp"
#include "platform/paths.hpp"
#include "platform/single_instance.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/gtk_app_handle.hpp"
#include "shell/gtk/single_instance_guard.hpp"
#include "shell/gtk/tray_indicator.hpp"
#include "shell/page/page_origin.hpp"
#include "text/utf8.hpp"

// The shell's own bundle (init script, icons) and the executable's page bundle.
extern "C" void morvane_shell_register_resource(void);
extern "C" void morvane_page_register_resource(void);

namespace morvane::shell {

inline constexpr std::string_view data_folder_failed_text = "cannot create the data folder {}: {}";
inline constexpr std::string_view data_folder_name_text =
    "the data folder's name is not valid UTF-8, which the web view needs: {}";
inline constexpr std::string_view resource_missing_text = "a compiled-in resource is missing: {}";
inline constexpr std::string_view no_tray_text = "running without a tray icon: {}";
inline constexpr std::string_view no_session_bus_text = "no desktop session bus";
inline constexpr std::string_view no_icon_folder_text = "no folder for its icon";
inline constexpr std::string_view window_icon_resource = "/morvane/shell/icon-32.rgba";
inline constexpr std::string_view tray_icon_resource = "/morvane/shell/icon-512.rgba";
inline constexpr int window_icon_side = 32;
inline constexpr int tray_icon_side = 512;

// The engine's memory-pressure monitor reads the system's memory figures every few seconds, also
// while the window is hidden and a game runs; one small page has nothing worth freeing under
// pressure. A value the user has set is kept; the game client is not the engine's business, so it
// gets only the user's value.
inline constexpr std::string_view memory_pressure_monitor_switch = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR";

AppBuilder& AppBuilder::tray(TrayMenu menu) {
    tray_menu_ = std::move(menu);
    return *this;
}
AppBuilder& AppBuilder::on_tray_event(TrayEventHandler handler) {
    tray_handler_ = std::move(handler);
    return *this;
}
AppBuilder& AppBuilder::single_instance(SecondInstanceHandler handler) {
    second_instance_handler_ = std::move(handler);
    return *this;
}
AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
}
AppBuilder& AppBuilder::address_opener(AddressOpener opener) {
    address_opener_ = std::move(opener);
    return *this;
}
AppBuilder& AppBuilder::page_console_to_stdout(bool on) {
    console_to_stdout_ = on;
    return *this;
}

namespace {

std::expected<void, std::string> create_folder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(fmt::format(data_folder_failed_text, folder, error.message()));
    return {};
}

// $XDG_RUNTIME_DIR: per user, private, and gone at log-out, which suits the guard and the tray icon.
std::optional<std::string> runtime_folder() {
    auto runtime = platform::environment_variable("XDG_RUNTIME_DIR");
    if (!runtime || !runtime->starts_with('/')) return std::nullopt;
    const auto info = platform::system_folders().info(*runtime);
    if (!info || info->kind != platform::EntryKind::folder) return std::nullopt;
    return runtime;
}

using Bytes = std::unique_ptr<GBytes, decltype(&g_bytes_unref)>;

// An icon's pixels from the shell's bundle: side × side RGBA, or nothing.
GBytes* lookup_resource(std::string_view key, int side) {
    GBytes* data = g_resources_lookup_data(std::string(key).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (data && g_bytes_get_size(data) != static_cast<gsize>(side) * side * 4) {
        g_bytes_unref(data);
        data = nullptr;
    }
    return data;
}

std::string missing(std::string_view key) { return fmt::format(resource_missing_text, key); }

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // The page never leaves its own origin.
            if (uri && is_page_address(uri)) webkit_policy_decision_use(decision);
            else webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

// When the pointer leaves the view without moving (the window hidden for the game, or another
// window shown over it), the toolkit's leave carries the pointer's last position, inside the view.
// The engine takes a leave as a move to its position, so it would keep the page's hover where the
// pointer was (the play button grown after the game) until the pointer came back. Such a leave is
// handed on from just outside the view, where the pointer has gone.
gboolean hand_on_leave_from_outside(GtkWidget* view, GdkEventCrossing* leave, gpointer) {
    if (leave->mode != GDK_CROSSING_NORMAL || leave->detail == GDK_NOTIFY_INFERIOR) return GDK_EVENT_PROPAGATE;
    const bool inside = leave->x >= 0 && leave->y >= 0 && leave->x < gtk_widget_get_allocated_width(view) &&
                        leave->y < gtk_widget_get_allocated_height(view);
    if (!inside) return GDK_EVENT_PROPAGATE;
    GdkEvent* outside = gdk_event_copy(reinterpret_cast<GdkEvent*>(leave));
    outside->crossing.x_root -= leave->x + 1;
    outside->crossing.y_root -= leave->y + 1;
    outside->crossing.x = -1;
    outside->crossing.y = -1;
    // Comes back through this handler, from outside now, on its way to the engine.
    gtk_widget_event(view, outside);
    gdk_event_free(outside);
    return GDK_EVENT_STOP;
}

// Tells the engine that the pointer has left the view, when it is outside the view now.
void tell_view_if_pointer_outside(GtkWidget* view) {
    GdkWindow* window = gtk_widget_get_window(view);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view)));
    if (!window || !pointer || !gtk_widget_get_mapped(view)) return;
    int x = 0, y = 0, root_x = 0, root_y = 0;
    GdkModifierType state{};
    gdk_window_get_device_position(window, pointer, &x, &y, &state);
    gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
    if (!gtk_widget_get_has_window(view)) {
        GtkAllocation allocation;
        gtk_widget_get_allocation(view, &allocation);
        x -= allocation.x;
        y -= allocation.y;
    }
    const bool inside =
        x >= 0 && y >= 0 && x < gtk_widget_get_allocated_width(view) && y < gtk_widget_get_allocated_height(view);
    if (inside) return;
    GdkEvent* leave = gdk_event_new(GDK_LEAVE_NOTIFY);
    leave->crossing.window = GDK_WINDOW(g_object_ref(window));
    leave->crossing.send_event = TRUE;
    leave->crossing.time = GDK_CURRENT_TIME;
    leave->crossing.x = x;
    leave->crossing.y = y;
    leave->crossing.x_root = root_x;
    leave->crossing.y_root = root_y;
    leave->crossing.mode = GDK_CROSSING_NORMAL;
    leave->crossing.detail = GDK_NOTIFY_NONLINEAR;
    leave->crossing.state = state;
    gdk_event_set_device(leave, pointer);
    gtk_widget_event(view, leave);
    gdk_event_free(leave);
}

// While a grab holds the pointer (the view's context menu is open, say), the view's leave carries
// the position where the grab began, and the engine keeps the page's hover there. When the grab
// ends with the pointer outside the view (the menu closed with a key or a click beside the
// window), no crossing reaches the view, so the play button stayed grown (and a download's panel
// shown) until the pointer came back. Once the grab is over, the view learns where the pointer
// is: on the event loop's next idle turn, after the menu's own closing has been handled.
void tell_view_after_grab(GtkWidget* view, gboolean was_grabbed, gpointer) {
    if (!was_grabbed) return;  // the grab begins; its own leave has reached the view
    g_idle_add(
        [](gpointer data) -> gboolean {
            tell_view_if_pointer_outside(GTK_WIDGET(data));
            g_object_unref(data);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(view));
}

// Everything that lives while the application runs. Torn down on the main thread after the loop.
struct Running {
    std::shared_ptr<GtkAppHandle> app;
    std::unique_ptr<platform::InstanceListener> guard;
    std::unique_ptr<TrayIndicator> tray;
    std::map<std::string, std::unique_ptr<PageInterface>> pages;
    WebKitWebContext* web_context = nullptr;
    GBytes* window_icon = nullptr;

    ~Running() {
        // The guard first: a hand-over arriving now has no window to go to.
        guard.reset();
        tray.reset();
        pages.clear();
        if (web_context) g_object_unref(web_context);
        if (window_icon) g_bytes_unref(window_icon);
    }
};

struct WindowClosed {
    Running* running;
    std::string label;
};

void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* closed = static_cast<WindowClosed*>(data);
    closed->running->app->remove_window(closed->label);
    closed->running->pages.erase(closed->label);
    // The last window gone ends the application; a hidden window is still there.
    if (!closed->running->app->has_windows()) gtk_main_quit();
}

std::expected<void, std::string> open_window(Running& running, const AppConfig& config,
                                             const PageInterfaceSettings& page_settings, bool console_to_stdout) {
    const WindowConfig& cfg = config.window;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", running.web_context,
                                                     "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, console_to_stdout);
    // One small, mostly still page: painting it on the processor costs less than composing its
    // frames through GL, which without a graphics card is GL emulated on every core and took
    // processor time from the file check it was showing.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view, "leave-notify-event", G_CALLBACK(hand_on_leave_from_outside), nullptr);
    g_signal_connect(view, "grab-notify", G_CALLBACK(tell_view_after_grab), nullptr);

    GtkWidget* window_widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_widget);
    gtk_window_set_title(window, std::string(cfg.title).c_str());
    gtk_window_set_default_size(window, static_cast<int>(cfg.width), static_cast<int>(cfg.height));
    gtk_window_set_decorated(window, cfg.decorations);
    gtk_window_set_resizable(window, cfg.resizable);
    gtk_window_set_deletable(window, cfg.closable);
    gtk_window_set_accept_focus(window, cfg.focus);
    gtk_container_add(GTK_CONTAINER(window), view_widget);

    if (running.window_icon) {
        GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(running.window_icon, GDK_COLORSPACE_RGB, TRUE, 8, window_icon_side,
                                                    window_icon_side, window_icon_side * 4);
        gtk_window_set_icon(window, icon);
        g_object_unref(icon);
    }

    const std::string label(cfg.label);
    auto page = PageInterface::attach(page_settings, label, view, content);
    if (!page) {
        gtk_widget_destroy(window_widget);
        return std::unexpected(page.error());
    }
    running.pages[label] = std::move(*page);
    running.app->add_window(label, window, view);
    g_signal_connect_data(window_widget, "destroy", G_CALLBACK(on_window_destroyed), new WindowClosed{&running, label},
                          [](gpointer data, GClosure*) { delete static_cast<WindowClosed*>(data); },
                          GConnectFlags(0));

    webkit_web_view_load_uri(view, page_entry_address(cfg.url).c_str());
    gtk_widget_show(view_widget);
    if (cfg.visible) {
        gtk_widget_show(window_widget);
        if (cfg.focus) gtk_window_present(window);
    }
    return {};
}

std::expected<std::unique_ptr<TrayIndicator>, std::string> start_tray(
    const std::shared_ptr<GtkAppHandle>& app, const AppConfig& config, const TrayMenu& menu,
    const TrayEventHandler& on_event, const std::optional<std::string>& icon_folder, GBytes* icon) {
    if (!session_bus_present()) return std::unexpected(std::string(no_session_bus_text));
    if (!icon_folder) return std::unexpected(std::string(no_icon_folder_text));
    if (auto made = create_folder(*icon_folder); !made) return std::unexpected(made.error());
    auto handler = [app, on_event](const TrayEvent& event) {
        if (on_event) on_event(*app, event);
    };
    return TrayIndicator::create(config.identifier, menu, handler, *icon_folder,
                                 static_cast<const guint8*>(g_bytes_get_data(icon, nullptr)), tray_icon_side);
}

}  // namespace

std::expected<void, std::string> AppBuilder::run(const AppConfig& config, int argc, char** argv) {
    // The arguments are only ever the hand-over's payload: the toolkit gets none of them, so no
    // option of its own ("--display", "--help", ...) is obeyed and none is refused.
    std::vector<std::string> args(argv, argv + argc);

    // Before the toolkit's threads start: they read the environment without our lock.
    (void)platform::set_launcher_only_variable(memory_pressure_monitor_switch, "1");

    morvane_shell_register_resource();
    morvane_page_register_resource();

    Running running;
    running.app = std::make_shared<GtkAppHandle>(config);
    const auto local_data = running.app->app_local_data_dir();

    // The guard comes first: a second start hands over whatever its own data folder is like.
    const auto runtime = runtime_folder();
    if (second_instance_handler_) {
        // Without a runtime folder the socket lies in the data folder, which must be there for it;
        // if it cannot be made, the claim fails and so, below, does the start.
        if (!runtime && local_data) (void)create_folder(*local_data);
        auto claim = claim_single_instance(running.app, second_instance_handler_, config.identifier, args, runtime,
                                           local_data);
        if (!claim) return std::unexpected(claim.error());
        if (std::holds_alternative<platform::HandedOver>(*claim)) return {};
        running.guard = std::move(std::get<std::unique_ptr<platform::InstanceListener>>(*claim));
    }

    // The browser view's data folder, before the view is made. The engine reads the folder's
    // name as UTF-8 text: any other name it takes for none, and stores in the working folder.
    if (local_data) {
        if (!is_valid_utf8(*local_data)) {
            return std::unexpected(fmt::format(data_folder_name_text, to_valid_utf8(*local_data)));
        }
        if (auto made = create_folder(*local_data); !made) return std::unexpected(made.error());
    }

    // The program's name still names its windows' class, as the toolkit's own parsing would set it.
    if (argc > 0 && argv[0]) {
        gchar* name = g_path_get_basename(argv[0]);
        g_set_prgname(name);
        g_free(name);
    }
    int no_options = 0;
    char** none = nullptr;
    GError* error = nullptr;
    if (!gtk_init_with_args(&no_options, &none, nullptr, nullptr, nullptr, &error)) {
        std::string reason = error ? error->message : "cannot initialise the toolkit";
        g_clear_error(&error);
        return std::unexpected(reason);
    }

    running.window_icon = lookup_resource(window_icon_resource, window_icon_side);
    if (!running.window_icon) return std::unexpected(missing(window_icon_resource));
    const Bytes tray_icon{lookup_resource(tray_icon_resource, tray_icon_side), g_bytes_unref};
    if (!tray_icon) return std::unexpected(missing(tray_icon_resource));

    // The view keeps its data and cache in the local application-data folder; the engine's own
    // default applies when that folder is not known.
    WebKitWebsiteDataManager* data_manager =
        local_data ? webkit_website_data_manager_new("base-data-directory", local_data->c_str(),
                                                     "base-cache-directory", local_data->c_str(), nullptr)
                   : webkit_website_data_manager_new(nullptr);
    running.web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    register_page_scheme(running.web_context);

    CommandHandler commands = command_handler_;
    if (!commands) commands = [](Invocation invocation) { dispatch_command(std::move(invocation)); };
    PageInterfaceSettings page_settings{running.app, std::move(commands), address_opener_};
    if (auto opened = open_window(running, config, page_settings, console_to_stdout_); !opened) {
        return std::unexpected(opened.error());
    }

    if (tray_menu_) {
        // Without a tray the launcher still runs; the window and the page are all it needs.
        const std::optional<std::string> icon_folder =
            runtime ? std::optional(platform::join_path(*runtime, config.identifier)) : local_data;
        auto tray = start_tray(running.app, config, *tray_menu_, tray_handler_, icon_folder, tray_icon.get());
        if (tray) running.tray = std::move(*tray);
        else std::cerr << fmt::format(no_tray_text, tray.error()) << '\n';
    }

    gtk_main();
    // A download may be unpacking on a worker thread, which the process's end stops wherever it
    // is: the part file of its entry goes now, and it writes no other. It is not waited for, so
    // the close never waits on a large entry.
    platform::end_output_files();
    return {};
}

int exit_status(const std::expected<void, std::string>& ran) {
    if (ran) return EXIT_SUCCESS;
    std::cerr << fmt::format(startup_failure_text, ran.error()) << std::endl;
    return EXIT_FAILURE;
}

}  // namespace morvane::shell
