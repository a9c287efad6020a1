/*
 * Tracks the shell's windows under their labels and carries out window requests from any thread by
 * queuing them on the event loop. Two stores hold the labels. parts_ maps each label to its window
 * and web view and is used on the event loop; labels_, guarded by labels_mutex_, answers
 * get_window and known from other threads. add_window and remove_window keep both in step.
 * Requests check the label at once, then post a job that looks the window up again when it runs,
 * so a window closed in between is skipped. The data directories join platform folders with the
 * configured identifier.
 */
#include "shell/gtk/gtk_app_handle.hpp"

#include <fmt/format.h>

#include "platform/paths.hpp"
#include "shell/main_loop.hpp"
#include "shell/page/event_script.hpp"

namespace morvane::shell {

namespace {

// No cancellable and no callback are given, so neither the script's result nor its errors reach
// the caller.
void run_script(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

// parts_ is written without the lock because only the event loop touches it; labels_ is shared
// with other threads and so is changed under the mutex.
void GtkAppHandle::add_window(const std::string& label, GtkWindow* window, WebKitWebView* view) {
    parts_[label] = {window, view};
    std::lock_guard lock(labels_mutex_);
    labels_.insert(label);
}

void GtkAppHandle::remove_window(const std::string& label) {
    parts_.erase(label);
    std::lock_guard lock(labels_mutex_);
    labels_.erase(label);
}

GtkWindow* GtkAppHandle::gtk_window(const std::string& label) const {
    const auto it = parts_.find(label);
    return it == parts_.end() ? nullptr : it->second.window;
}

bool GtkAppHandle::has_windows() const { return !parts_.empty(); }

// Only membership is checked. A known label gives a Window carrying a copy of it; no toolkit
// object is looked at here.
std::optional<Window> GtkAppHandle::get_window(std::string_view label) {
    std::lock_guard lock(labels_mutex_);
    if (!labels_.contains(label)) return std::nullopt;
    return Window{std::string(label)};
}

// Success is an empty outcome. For the label "main" the failure text is "window main not found".
Outcome GtkAppHandle::known(const Window& window) const {
    std::lock_guard lock(labels_mutex_);
    if (labels_.contains(window.label)) return {};
    return std::unexpected(fmt::format(window_not_found_text, window.label));
}

// The script is built once, on the calling thread. The job holds shared_from_this, so the handle
// lives until the job runs; the handle must therefore be owned by a std::shared_ptr.
Outcome GtkAppHandle::emit_to(const Window& window, std::string_view event, const Json& payload) {
    if (auto ok = known(window); !ok) return ok;
    post_to_main_loop([self = shared_from_this(), label = window.label, script = event_script(event, payload)] {
        // The window may have closed since the event was accepted; then it has no listeners left.
        if (const auto it = self->parts_.find(label); it != self->parts_.end()) run_script(it->second.view, script);
    });
    return {};
}

// No label check is made: each window present when the job runs gets the script. With no windows
// nothing runs, and success is still returned.
Outcome GtkAppHandle::emit_all(std::string_view event, const Json& payload) {
    post_to_main_loop([self = shared_from_this(), script = event_script(event, payload)] {
        for (const auto& [label, parts] : self->parts_) run_script(parts.view, script);
    });
    return {};
}

// A plain function pointer, so only captureless lambdas fit, as hide, show and close pass. Success
// means the job was queued, not that it ran.
Outcome GtkAppHandle::on_window(const Window& window, void (*operation)(GtkWindow*)) {
    if (auto ok = known(window); !ok) return ok;
    post_to_main_loop([self = shared_from_this(), label = window.label, operation] {
        if (GtkWindow* gtk = self->gtk_window(label)) operation(gtk);
    });
    return {};
}

Outcome GtkAppHandle::hide(const Window& window) {
    return on_window(window, [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}

Outcome GtkAppHandle::show(const Window& window) {
    // Shown as it was: not raised, focused or restored from a minimised state.
    return on_window(window, [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}

Outcome GtkAppHandle::close(const Window& window) {
    // Nothing stops the closing: the window goes at once, hidden or not.
    return on_window(window, [](GtkWindow* w) { gtk_widget_destroy(GTK_WIDGET(w)); });
}

// nullopt when the platform folder is unavailable; otherwise that folder joined with
// config_.identifier.
std::optional<std::string> GtkAppHandle::app_data_dir() {
    auto folder = platform::roaming_data_folder();
    if (!folder) return std::nullopt;
    return platform::join_path(*folder, config_.identifier);
}

std::optional<std::string> GtkAppHandle::app_local_data_dir() {
    auto folder = platform::local_data_folder();
    if (!folder) return std::nullopt;
    return platform::join_path(*folder, config_.identifier);
}

}  // namespace morvane::shell
