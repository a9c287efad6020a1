#pragma once
// What command bodies need of the running application. The desktop shell implements it; tests use
// a fake. Every operation may be called from any thread: the shell hands window work to its event
// loop and returns once the work is accepted.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/config.hpp"

namespace morvane {

using Json = nlohmann::json;

// A window as found by its label; a plain copy, valid for as long as the window exists.
struct Window {
    std::string label;
};

using Outcome = std::expected<void, std::string>;

class AppHandle {
public:
    virtual ~AppHandle() = default;

    virtual std::optional<Window> get_window(std::string_view label) = 0;

    // Sends a named event to the page listeners of one window, or of every window.
    virtual Outcome emit_to(const Window& window, std::string_view event, const Json& payload) = 0;
    virtual Outcome emit_all(std::string_view event, const Json& payload) = 0;

    virtual Outcome hide(const Window& window) = 0;
    virtual Outcome show(const Window& window) = 0;
    virtual Outcome close(const Window& window) = 0;

    // The per-user application-data and local application-data folders, each already joined with
    // the application identifier; nothing when the system's folder cannot be determined.
    virtual std::optional<std::string> app_data_dir() = 0;
    virtual std::optional<std::string> app_local_data_dir() = 0;

    virtual const AppConfig& config() const = 0;
};

}  // namespace morvane
