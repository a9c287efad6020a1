/*
 * A benchmark's application handle with no window system behind it: get_window hands back a window
 * for any label asked, every emit, hide, show and close succeeds without doing anything, and both
 * data folders report the data_dir field, which stays empty unless the caller sets it before use.
 */
#pragma once
// The application as the benchmarks need it: one window "main" whose events go nowhere.
#include "app/app_handle.hpp"

namespace morvane::bench {

class QuietApp : public AppHandle {
public:
    std::optional<std::string> data_dir;

    std::optional<Window> get_window(std::string_view label) override { return Window{std::string(label)}; }
    Outcome emit_to(const Window&, std::string_view, const Json&) override { return {}; }
    Outcome emit_all(std::string_view, const Json&) override { return {}; }
    Outcome hide(const Window&) override { return {}; }
    Outcome show(const Window&) override { return {}; }
    Outcome close(const Window&) override { return {}; }
    std::optional<std::string> app_data_dir() override { return data_dir; }
    std::optional<std::string> app_local_data_dir() override { return data_dir; }
    const AppConfig& config() const override { return app_config; }
};

}  // namespace morvane::bench
