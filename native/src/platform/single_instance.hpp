#pragma once
// At most one running copy per user, by this platform's means. The first copy holds a lock file
// and listens on a local socket beside it (on POSIX systems a Unix-domain socket); a later start
// finds the lock taken, hands its payload to the listener and ends. No desktop session bus is
// needed. The lock, not the socket file, decides who runs: a socket left behind by a copy that
// died is removed and taken over by the next first copy.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "platform/file_handle.hpp"

namespace morvane::platform {

inline constexpr std::string_view guard_lock_failed_text = "cannot open the single-instance lock {}: {}";
inline constexpr std::string_view guard_path_too_long_text = "the single-instance socket path is too long: {}";
inline constexpr std::string_view guard_handover_failed_text = "cannot reach the running launcher at {}: {}";
inline constexpr std::string_view guard_obstacle_moved_text = "single instance: moved {} out of the socket's way to {}";
inline constexpr std::string_view guard_no_handover_text =
    "single instance: running without hand-over (a later start cannot reach this copy): cannot listen on {}: {}";
inline constexpr std::string_view guard_accept_failed_text = "single instance: cannot take a connection: {}";

// A hand-over larger than this is cut off and dropped.
inline constexpr std::size_t max_handover_bytes = 1 << 20;
// Each connection gets this long to deliver its whole hand-over; several are served at once, so
// one that stalls holds up no other.
inline constexpr std::chrono::seconds handover_patience{5};
inline constexpr std::size_t max_open_handovers = 32;
// When a connection cannot be taken (no descriptor free, say), the listener waits this long before
// it tries again, instead of finding the same connection waiting at once.
inline constexpr std::chrono::milliseconds accept_retry_pause{200};

// The first copy's side: listens until destroyed, calling `on_payload` on its own thread once for
// every complete hand-over from a process of the same user. It holds the lock for as long as it
// lives, also when it could not listen: then no later start runs beside it, and none hands over.
class InstanceListener {
public:
    using PayloadHandler = std::function<void(std::string payload)>;

    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    const std::string& socket_path() const { return socket_path_; }
    bool listening() const { return static_cast<bool>(listen_handle_); }

private:
    friend struct InstanceClaim;
    InstanceListener(FileHandle lock_handle, FileHandle listen_handle, std::string socket_path,
                     PayloadHandler on_payload);
    void serve();

    // Declared first, so closed last: the lock is held until everything else has gone.
    FileHandle lock_handle_;
    FileHandle listen_handle_;
    FileHandle wake_read_handle_;
    FileHandle wake_write_handle_;
    std::string socket_path_;
    PayloadHandler on_payload_;
    std::thread thread_;
};

struct HandedOver {};

// Why no claim could be made. `running_copy_unreachable`: a copy holds the guard but took no
// hand-over, so starting another one would make two.
struct ClaimError {
    std::string text;
    bool running_copy_unreachable = false;
};

using ClaimOutcome = std::variant<std::unique_ptr<InstanceListener>, HandedOver>;

struct InstanceClaim {
    // Becomes the running copy (a listener), or hands `payload` to the running copy (HandedOver).
    // `folder` must exist; the lock and socket are named after `name` in it. A running copy that
    // does not answer within `patience` makes this fail. Something other than a socket standing
    // where the socket goes is moved aside; what cannot be moved leaves the running copy without
    // hand-over. Both are said on standard error.
    static std::expected<ClaimOutcome, ClaimError> claim(
        const std::string& folder, std::string_view name, const std::string& payload,
        InstanceListener::PayloadHandler on_payload,
        std::chrono::milliseconds patience = std::chrono::seconds(5));
};

}  // namespace morvane::platform
