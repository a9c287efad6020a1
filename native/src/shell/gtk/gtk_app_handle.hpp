#pragma once
// The application handle of the GTK shell. Any thread may call it; window work is handed to the
// event loop and the call returns once it is queued.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "app/app_handle.hpp"

namespace morvane::shell {

inline constexpr std::string_view window_not_found_text = "window {} not found";

class GtkAppHandle : public AppHandle, public std::enable_shared_from_this<GtkAppHandle> {
public:
    explicit GtkAppHandle(const AppConfig& config) : config_(config) {}

    // Event-loop thread only.
    void add_window(const std::string& label, GtkWindow* window, WebKitWebView* view);
    void remove_window(const std::string& label);
    GtkWindow* gtk_window(const std::string& label) const;
    bool has_windows() const;

    std::optional<Window> get_window(std::string_view label) override;
    Outcome emit_to(const Window& window, std::string_view event, const Json& payload) override;
    Outcome emit_all(std::string_view event, const Json& payload) override;
    Outcome hide(const Window& window) override;
    Outcome show(const Window& window) override;
    Outcome close(const Window& window) override;
    std::optional<std::string> app_data_dir() override;
    std::optional<std::string> app_local_data_dir() override;
    const AppConfig& config() const override { return config_; }

private:
    struct Parts {
        GtkWindow* window;
        WebKitWebView* view;
    };

    Outcome known(const Window& window) const;
    Outcome on_window(const Window& window, void (*operation)(GtkWindow*));

    const AppConfig& config_;
    mutable std::mutex labels_mutex_;
    std::set<std::string, std::less<>> labels_;
    std::map<std::string, Parts, std::less<>> parts_;  // event-loop thread only
};

}  // namespace morvane::shell
