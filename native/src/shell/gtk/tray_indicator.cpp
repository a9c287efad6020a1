#include "shell/gtk/tray_indicator.hpp"

#include <fmt/format.h>
#include <iostream>
#include <libayatana-appindicator/app-indicator.h>

#include "platform/environment.hpp"
#include "platform/folder_listing.hpp"
#include "platform/paths.hpp"

namespace morvane::shell {

struct TrayIndicator::ItemClick {
    TrayIndicator* tray;
    std::string id;
};

bool session_bus_present() {
    if (auto address = platform::environment_variable("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty()) {
        return true;
    }
    // The systemd user bus, which the bus library finds on its own.
    if (auto runtime = platform::environment_variable("XDG_RUNTIME_DIR"); runtime && runtime->starts_with('/')) {
        const auto bus = platform::system_folders().info(platform::join_path(*runtime, "bus"));
        return bus && bus->kind == platform::EntryKind::local_socket;
    }
    return false;
}

std::expected<std::unique_ptr<TrayIndicator>, std::string> TrayIndicator::create(
    std::string_view id, const TrayMenu& menu, EventHandler on_event, const std::string& icon_folder,
    const guint8* rgba, int side) {
    const std::string icon_file = platform::join_path(icon_folder, std::string(tray_icon_name) + ".png");
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(rgba, GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4, nullptr, nullptr);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, icon_file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string reason = error ? error->message : "unknown error";
        g_clear_error(&error);
        return std::unexpected(fmt::format(tray_icon_file_failed_text, icon_file, reason));
    }

    std::unique_ptr<TrayIndicator> tray{new TrayIndicator()};
    tray->on_event_ = std::move(on_event);
    tray->menu_ = gtk_menu_new();
    g_object_ref_sink(tray->menu_);
    for (const auto& entry : menu.entries) {
        GtkWidget* widget = nullptr;
        if (const auto* item = std::get_if<TrayMenuItem>(&entry)) {
            widget = gtk_menu_item_new_with_label(item->title.c_str());
            auto& click = tray->clicks_.emplace_back(new ItemClick{tray.get(), item->id});
            g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                                 auto* click = static_cast<ItemClick*>(data);
                                 click->tray->deliver(TrayEvent::menu_item_click(click->id));
                             }),
                             click.get());
        } else {
            widget = gtk_separator_menu_item_new();
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), widget);
    }
    gtk_widget_show_all(tray->menu_);

    tray->indicator_ = app_indicator_new(std::string(id).c_str(), std::string(tray_icon_name).c_str(),
                                         APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_icon_theme_path(tray->indicator_, icon_folder.c_str());
    app_indicator_set_menu(tray->indicator_, GTK_MENU(tray->menu_));
    // No title and no tooltip. An indicator without a title of its own shows the application's
    // name, and an empty title counts as none, so the name is made empty (nothing else of the
    // launcher shows it: its window has a title of its own).
    g_set_application_name("");
    app_indicator_set_title(tray->indicator_, "");
    app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
    // An indicator reports no click on the icon itself, only on the menu's items; the launcher
    // ignores icon clicks anyway.
    return tray;
}

void TrayIndicator::deliver(const TrayEvent& event) {
    // Called from the toolkit's C frames, which nothing may unwind through.
    try {
        on_event_(event);
    } catch (const std::exception& e) {
        std::cerr << "tray: " << e.what() << '\n';
    }
}

TrayIndicator::~TrayIndicator() {
    if (indicator_) {
        g_signal_handlers_disconnect_by_data(indicator_, this);
        g_object_unref(indicator_);
    }
    if (menu_) {
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }
}

}  // namespace morvane::shell
