#pragma once
// The tray icon: a StatusNotifier item (Ayatana AppIndicator) with the launcher's menu. The
// indicator wants its icon as a file, so the compiled-in pixels are written out as a PNG first.
#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "desktop/tray.hpp"

typedef struct _AppIndicator AppIndicator;

namespace morvane::shell {

inline constexpr std::string_view tray_icon_file_failed_text = "cannot write the tray icon {}: {}";
inline constexpr std::string_view tray_icon_name = "morvane-launcher-tray";

// Whether a desktop session bus can be reached without starting one; without it no tray host can
// exist, and the launcher runs without an icon.
bool session_bus_present();

class TrayIndicator {
public:
    using EventHandler = std::function<void(const TrayEvent&)>;

    // `rgba` holds side × side pixels; the PNG goes into `icon_folder`, which must exist.
    static std::expected<std::unique_ptr<TrayIndicator>, std::string> create(
        std::string_view id, const TrayMenu& menu, EventHandler on_event, const std::string& icon_folder,
        const guint8* rgba, int side);

    TrayIndicator(const TrayIndicator&) = delete;
    TrayIndicator& operator=(const TrayIndicator&) = delete;
    ~TrayIndicator();

private:
    struct ItemClick;
    TrayIndicator() = default;
    void deliver(const TrayEvent& event);

    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    EventHandler on_event_;
    std::vector<std::unique_ptr<ItemClick>> clicks_;
};

}  // namespace morvane::shell
