/*
 * Implements AppHandle in memory for tests. Emissions are appended to an event list, and window
 * operations go into a text log that also tracks visibility. Folder and window lookups return
 * whatever the public fields hold. One mutex guards the recorded lists and the visibility flag,
 * and the readers return copies, so tests can read while other threads emit. The public fields are
 * read without the lock, so set them before other threads use the object.
 */
#pragma once
// A stand-in for the desktop shell: records events and window operations, serves chosen folders.
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_handle.hpp"

namespace morvane::testing {

struct RecordedEvent {
    std::string window;  // empty for an event to every window
    std::string name;
    Json payload;
    bool operator==(const RecordedEvent&) const = default;
};

class FakeAppHandle : public AppHandle {
public:
    std::optional<std::string> data_dir;
    std::optional<std::string> local_data_dir;
    bool has_main_window = true;
    // When set, emissions are refused with this text.
    std::optional<std::string> refuse_emit;

    std::optional<Window> get_window(std::string_view label) override {
        // Only main_window_label resolves, and only while has_main_window is true; any other label
        // gives nothing.
        if (!has_main_window || label != main_window_label) return std::nullopt;
        return Window{std::string(label)};
    }

    Outcome emit_to(const Window& window, std::string_view event, const Json& payload) override {
        // Refusal is checked before recording, so a refused emission leaves no trace in events().
        if (refuse_emit) return std::unexpected(*refuse_emit);
        record({window.label, std::string(event), payload});
        return {};
    }

    Outcome emit_all(std::string_view event, const Json& payload) override {
        if (refuse_emit) return std::unexpected(*refuse_emit);
        record({"", std::string(event), payload});
        return {};
    }

    Outcome hide(const Window& window) override { return window_op("hide", window); }
    Outcome show(const Window& window) override { return window_op("show", window); }
    Outcome close(const Window& window) override { return window_op("close", window); }

    std::optional<std::string> app_data_dir() override { return data_dir; }
    std::optional<std::string> app_local_data_dir() override { return local_data_dir; }
    const AppConfig& config() const override { return app_config; }

    std::vector<RecordedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Window operations in order, as "hide main", "show main", ...
    std::vector<std::string> window_ops() const {
        std::lock_guard lock(mutex_);
        return window_ops_;
    }
    bool window_visible() const {
        std::lock_guard lock(mutex_);
        return visible_;
    }

private:
    void record(RecordedEvent event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    Outcome window_op(std::string_view op, const Window& window) {
        std::lock_guard lock(mutex_);
        window_ops_.push_back(std::string(op) + " " + window.label);
        // Only hide and show change visibility; close is logged but leaves the flag as it was.
        if (op == "hide") visible_ = false;
        if (op == "show") visible_ = true;
        return {};
    }

    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
    std::vector<std::string> window_ops_;
    bool visible_ = true;
};

}  // namespace morvane::testing
