#pragma once
// Launcher states and the events that the native side sends to the page.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"

namespace morvane {

enum class LauncherState : std::uint8_t { Idle, ClientRunning, CopyingFiles };

std::string launcher_state_name(LauncherState state);

// Every event the native side sends. All go to the window "main" except single_instance.
namespace event {
inline constexpr std::string_view update_launcher_state = "updateLauncherState";
inline constexpr std::string_view download_size = "download_size";
inline constexpr std::string_view download_progress = "downloadProgress";
inline constexpr std::string_view download_speed = "download_speed";
inline constexpr std::string_view time_left = "time_left";
inline constexpr std::string_view single_instance = "single-instance";
}  // namespace event

// Sends one event with a text payload (a JSON string) to one window.
Outcome emit_to_window(AppHandle& app, Window window, std::string_view event_name,
                       std::string_view payload);

// Sends "updateLauncherState" with the state's name.
Outcome update_launcher_state(AppHandle& app, Window window, LauncherState state);

}  // namespace morvane
