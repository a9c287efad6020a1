/*
 * Connects one window's web page to the shell. attach loads the init script from the bundled
 * resources and injects it into the top frame at document start. The constructor then registers a
 * reply-capable script message handler and a button-press watcher on the view. Each page message
 * becomes a PendingReply shared by whoever answers it. Invoke requests go to the command handler
 * through a ReplyChannel, and file operations run in spawn_task. shell.open goes through the
 * address opener after may_open_address, and window operations are posted to the event loop, where
 * they find the window by label through the app handle.
 */
#include "shell/gtk/page_interface.hpp"

#include <atomic>
#include <cmath>
#include <fmt/format.h>
#include <gio/gio.h>
#include <iostream>

#include "bridge/runtime.hpp"
#include "shell/main_loop.hpp"
#include "shell/page/page_ops.hpp"

namespace morvane::shell {

inline constexpr std::string_view init_script_missing_text = "the page interface script is missing: {}";
inline constexpr std::string_view request_failed_text = "the request failed: {}";
inline constexpr std::string_view window_gone_text = "the window is gone";
inline constexpr std::string_view invalid_size_text = "invalid args for window.setSize: width and height must be positive";

// One page promise waiting for its answer. The toolkit objects are touched on the event loop only:
// an answer given there goes out at once, and one from another thread is posted there in one job,
// which also lets go of the objects, so an answer costs the event loop one wake-up at most.
class PageInterface::PendingReply {
public:
    // Takes its own references to the reply and the JavaScript context, held together in one heap
    // Held whose pointer is swapped atomically.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : held_(new Held{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))}) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    // After settle the pointer is already null, so this release runs only for an unanswered
    // promise, and it is posted so the unref happens on the event loop.
    ~PendingReply() {
        // Only a promise that was never answered still holds its objects here.
        if (Held* held = held_.exchange(nullptr)) post_to_main_loop([held] { release(held); });
    }

    // The first answer counts; the reply text is made once, on the calling thread.
    static void settle(const std::shared_ptr<PendingReply>& pending, bool ok, const Json& value) {
        // The exchange makes settling happen once across threads. The caller that receives the
        // non-null pointer answers, and every later caller returns here. For example, if a command
        // answers and its channel later rejects on drop, only the first result reaches the page.
        Held* held = pending->held_.exchange(nullptr);
        if (!held) return;
        // The envelope is built before the thread is chosen, so a posted job only has to wrap the
        // finished text in a JavaScript string.
        std::string text = reply_envelope(ok, value);
        if (on_main_loop_thread()) {
            answer(held, text);
        } else {
            post_to_main_loop([held, text = std::move(text)] { answer(held, text); });
        }
    }

private:
    struct Held {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
    };

    // Makes a string value in the page's own context, returns it to the waiting promise, drops
    // this code's reference to the value and then frees the Held.
    static void answer(Held* held, const std::string& text) {
        JSCValue* value = jsc_value_new_string(held->context, text.c_str());
        webkit_script_message_reply_return_value(held->reply, value);
        g_object_unref(value);
        release(held);
    }

    // Reached at most once per Held: answer and the destructor each obtain the pointer through
    // exchange(nullptr).
    static void release(Held* held) {
        webkit_script_message_reply_unref(held->reply);
        g_object_unref(held->context);
        delete held;
    }

    std::atomic<Held*> held_;
};

namespace {

// address is the g_strdup copy made at launch and is freed here on both paths. A failure is only
// logged, because the caller was answered long before.
void launched(GObject*, GAsyncResult* result, gpointer address) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
        std::cerr << "cannot open " << static_cast<const char*>(address) << ": "
                  << (error ? error->message : "unknown error") << '\n';
        g_clear_error(&error);
    }
    g_free(address);
}

}  // namespace

// Returns success at once. "Success" means the launch was started; a later failure shows up only
// in the log.
std::expected<void, std::string> open_with_system(const std::string& address) {
    // The desktop may take its time to start a browser; the answer arrives later, on the event loop.
    g_app_info_launch_default_for_uri_async(address.c_str(), nullptr, nullptr, launched, g_strdup(address.c_str()));
    return {};
}

// A missing script resource yields an error naming its path, and no PageInterface is made. The
// bytes are copied with their length into a std::string, which gives webkit_user_script_new a
// terminated string that outlives g_bytes_unref.
std::expected<std::unique_ptr<PageInterface>, std::string> PageInterface::attach(
    PageInterfaceSettings settings, std::string label, WebKitWebView* view, WebKitUserContentManager* content) {
    GBytes* script = g_resources_lookup_data(std::string(init_script_resource).c_str(),
                                             G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!script) {
        return std::unexpected(fmt::format(init_script_missing_text, init_script_resource));
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(script, &size));
    const std::string source(data, size);
    g_bytes_unref(script);

    // Top frame only, before any page script runs; the null allow and block lists let it load for
    // every page in the view.
    WebKitUserScript* user_script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    // The content manager keeps the script, so the local reference is dropped right away.
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    // The constructor is private, so the object is made with new rather than std::make_unique.
    std::unique_ptr<PageInterface> page{
        new PageInterface(std::move(settings), std::move(label), view, content)};
    return page;
}

// Takes references on the view and the content manager so both outlive every signal this object
// receives. The detailed signal name limits on_message to messages for this handler's name; `this`
// is the user data, which is why the destructor disconnects first.
PageInterface::PageInterface(PageInterfaceSettings settings, std::string label, WebKitWebView* view,
                             WebKitUserContentManager* content)
    : settings_(std::move(settings)),
      label_(std::move(label)),
      view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))) {
    const std::string handler(page_message_handler_name);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler.c_str(), nullptr);
    message_handler_id_ = g_signal_connect(content_, ("script-message-with-reply-received::" + handler).c_str(),
                                           G_CALLBACK(on_message), this);
    press_handler_id_ = g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
}

// Disconnecting before the unrefs ensures no callback can reach this object once it is being
// destroyed.
PageInterface::~PageInterface() {
    g_signal_handler_disconnect(content_, message_handler_id_);
    g_signal_handler_disconnect(view_, press_handler_id_);
    g_object_unref(content_);
    g_object_unref(view_);
}

// Only single presses are recorded, not double or triple clicks, and root coordinates are
// truncated to int. FALSE lets the press go on to the page.
gboolean PageInterface::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    // The page's drag request arrives a moment after the press; the move starts from this press.
    if (event->type == GDK_BUTTON_PRESS) {
        static_cast<PageInterface*>(self)->last_press_ = {static_cast<int>(event->button),
                                                          static_cast<int>(event->x_root),
                                                          static_cast<int>(event->y_root), event->time};
    }
    return FALSE;
}

// A message that is not a string leaves the text empty, which parse_page_request then has to
// reject. The handler returns TRUE, telling WebKit that the reply is handled here, even when it
// comes later from another thread.
gboolean PageInterface::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer self) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    std::string text;
    if (jsc_value_is_string(value)) {
        char* chars = jsc_value_to_string(value);
        text = chars ? chars : "";
        g_free(chars);
    }
    // Nothing may unwind through the engine's C frames; a failure answers the call instead.
    try {
        static_cast<PageInterface*>(self)->handle(text, pending);
    } catch (const std::exception& e) {
        // The exception text is wrapped in request_failed_text. If handle had already answered,
        // settle ignores this.
        PendingReply::settle(pending, false, Json(fmt::format(request_failed_text, e.what())));
    }
    return TRUE;
}

// Requests are checked in order: a parse failure rejects; invoke goes to the command handler; file
// operations; shell.open; and every other name falls to run_window_operation, which rejects names
// it doesn't know.
void PageInterface::handle(const std::string& text, std::shared_ptr<PendingReply> reply) {
    auto request = parse_page_request(text);
    if (!request) {
        PendingReply::settle(reply, false, Json(request.error()));
        return;
    }

    if (request->kind == PageRequest::Kind::invoke) {
        // The reply channel rejects on its own should the command drop it unanswered.
        ReplyChannel channel([reply](bool resolved, Json value) {
            PendingReply::settle(reply, resolved, std::move(value));
        });
        settings_.command_handler(Invocation{std::move(request->name), std::move(request->args),
                                             settings_.app, std::move(channel)});
        return;
    }

    // The task captures the app handle and moved copies of the name and arguments, so it needs
    // nothing from this object, which may be gone before the task runs.
    if (is_file_operation(request->name)) {
        // File work leaves the event loop, like command work.
        spawn_task([app = settings_.app, name = std::move(request->name), args = std::move(request->args), reply] {
            auto result = run_file_operation(name, args, app->app_data_dir());
            if (result) PendingReply::settle(reply, true, std::move(*result));
            else PendingReply::settle(reply, false, Json(result.error()));
        });
        return;
    }

    // A missing url argument and an address refused by may_open_address both reject before the
    // opener is called. A successful open resolves with null.
    if (request->name == "shell.open") {
        auto address = string_arg(request->name, request->args, "url");
        if (!address) return PendingReply::settle(reply, false, Json(address.error()));
        if (!may_open_address(*address)) {
            return PendingReply::settle(reply, false,
                                        Json(fmt::format(address_not_allowed_text, *address)));
        }
        auto opened = settings_.open_address(*address);
        if (opened) PendingReply::settle(reply, true, Json(nullptr));
        else PendingReply::settle(reply, false, Json(opened.error()));
        return;
    }

    run_window_operation(request->name, request->args, std::move(reply));
}

// Each branch builds an operation and checks arguments at once, on the calling thread; only the
// toolkit call itself is posted.
void PageInterface::run_window_operation(const std::string& name, const Json& args,
                                         std::shared_ptr<PendingReply> reply) {
    using Result = std::expected<Json, std::string>;
    std::function<Result(GtkWindow*)> operation;

    if (name == "window.minimize") {
        operation = [](GtkWindow* w) -> Result { gtk_window_iconify(w); return Json(nullptr); };
    } else if (name == "window.close") {
        // Nothing stops the closing; the last window gone ends the application.
        operation = [](GtkWindow* w) -> Result { gtk_widget_destroy(GTK_WIDGET(w)); return Json(nullptr); };
    } else if (name == "window.scaleFactor") {
        operation = [](GtkWindow* w) -> Result { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w))); };
    } else if (name == "window.innerSize") {
        // Reports device pixels: the logical size times the scale factor, so 800×600 at scale 2
        // gives 1600×1200.
        operation = [](GtkWindow* w) -> Result {
            int width = 0, height = 0;
            gtk_window_get_size(w, &width, &height);
            const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
            return Json{{"width", width * scale}, {"height", height * scale}};
        };
    } else if (name == "window.setSize") {
        auto width = number_arg(name, args, "width");
        auto height = number_arg(name, args, "height");
        if (!width) return PendingReply::settle(reply, false, Json(width.error()));
        if (!height) return PendingReply::settle(reply, false, Json(height.error()));
        // std::lround rounds halves away from zero: 799.5 becomes 800, while 0.4 becomes 0 and is
        // then rejected below, like any negative size.
        const int w = static_cast<int>(std::lround(*width));
        const int h = static_cast<int>(std::lround(*height));
        if (w <= 0 || h <= 0) return PendingReply::settle(reply, false, Json(std::string(invalid_size_text)));
        // The toolkit's sizes are logical pixels already, but whole ones: the page's fractions
        // (passed on unrounded) are rounded to the nearest here, where they must be.
        operation = [w, h](GtkWindow* win) -> Result { gtk_window_resize(win, w, h); return Json(nullptr); };
    } else if (name == "window.startDragging") {
        // The last press is copied now, because a later press could overwrite it before the job
        // runs. Only a left-button press (1) starts a move. With no press recorded, the button is
        // 0 and the call resolves with null without moving.
        const Press press = last_press_;
        operation = [press](GtkWindow* w) -> Result {
            if (press.button == 1) {
                gtk_window_begin_move_drag(w, press.button, press.x_root, press.y_root, press.time);
            }
            return Json(nullptr);
        };
    } else if (name == "window.toggleMaximize") {
        operation = [](GtkWindow* w) -> Result {
            if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
            else gtk_window_maximize(w);
            return Json(nullptr);
        };
    } else {
        // An unknown name is rejected here without any work being queued on the event loop.
        PendingReply::settle(reply, false, Json(fmt::format(unknown_operation_text, name)));
        return;
    }

    // Run after the page's message has been handled: closing destroys the view that sent it.
    post_to_main_loop([app = settings_.app, label = label_, operation = std::move(operation), reply] {
        GtkWindow* window = app->gtk_window(label);
        if (!window) return PendingReply::settle(reply, false, Json(std::string(window_gone_text)));
        auto result = operation(window);
        if (result) PendingReply::settle(reply, true, std::move(*result));
        else PendingReply::settle(reply, false, Json(result.error()));
    });
}

}  // namespace morvane::shell
