/*
 * Turns launcher states into their page-facing names and sends them, as JSON strings, through the
 * application handle to one window.
 */
#include "app/events.hpp"

namespace morvane {

std::string launcher_state_name(LauncherState state) {
    switch (state) {
        case LauncherState::Idle: return "Idle";
        case LauncherState::ClientRunning: return "ClientRunning";
        case LauncherState::CopyingFiles: return "CopyingFiles";
    }
    // Reached only for a value outside the three enumerators; the page then gets an empty name.
    return {};
}

Outcome emit_to_window(AppHandle& app, Window window, std::string_view event_name,
                       std::string_view payload) {
    return app.emit_to(window, event_name, Json(std::string(payload)));
}

Outcome update_launcher_state(AppHandle& app, Window window, LauncherState state) {
    return emit_to_window(app, std::move(window), event::update_launcher_state,
                          launcher_state_name(state));
}

}  // namespace morvane
