#pragma once
// At most one running copy per user, by this platform's means. The first copy holds a lock file
// and listens on a local socket beside it (on POSIX systems a Unix-domain socket); a later start
// finds the lock taken, hands its payload to the listener and ends once the listener has
// acknowledged it. No desktop session bus is needed. The lock, not the socket file, decides who
// runs: a socket left behind by a copy that died is removed and taken over by the next first copy.
// Both sides deal with processes of the same user only; what another user has put in the
// folder is never handed anything, and what may be in use by another user's copy is left alone.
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
inline constexpr std::string_view guard_lock_obstacle_stays_text = "{} is in its place and cannot be moved aside: {}";
inline constexpr std::string_view guard_path_too_long_text = "the single-instance socket path is too long: {}";
inline constexpr std::string_view guard_handover_failed_text = "cannot reach the running launcher at {}: {}";
inline constexpr std::string_view guard_handover_refused_text = "nothing was handed over to the running launcher at {}: {}";
inline constexpr std::string_view guard_foreign_listener_text = "another user's process (user {}) listens there";
inline constexpr std::string_view guard_handover_too_large_text =
    "the hand-over is {} bytes, more than the {} that the running launcher takes";
inline constexpr std::string_view guard_not_acknowledged_text = "the running launcher did not take the hand-over";
inline constexpr std::string_view guard_obstacle_moved_text = "single instance: moved {} out of the socket's way to {}";
inline constexpr std::string_view guard_lock_obstacle_moved_text = "single instance: moved {} out of the lock's way to {}";
inline constexpr std::string_view guard_no_handover_text =
    "single instance: running without hand-over (a later start cannot reach this copy): cannot listen on {}: {}";
inline constexpr std::string_view guard_foreign_socket_kept_text =
    "it is another user's socket, which may be in use, so it stays";
inline constexpr std::string_view guard_accept_failed_text = "single instance: cannot take a connection: {}";
inline constexpr std::string_view guard_private_folder_failed_text = "cannot make the private folder {}: {}";
inline constexpr std::string_view guard_private_folder_refused_text = "the folder {} is not this user's own: {}";
inline constexpr std::string_view guard_private_folder_link_text = "it is no folder, or a link";
inline constexpr std::string_view guard_private_folder_owner_text = "it belongs to user {}";
inline constexpr std::string_view guard_private_folder_open_base_text =
    "{} lets other users replace what is in it";

// A hand-over larger than this is refused by its sender and, should one arrive, dropped.
inline constexpr std::size_t max_handover_bytes = 1 << 20;
// The running copy answers a hand-over it has taken with this one byte; a connection closed
// without it took nothing.
inline constexpr char handover_acknowledgement = '\x06';
// Each connection gets this long to deliver its whole hand-over; several are served at once, so
// one that stalls holds up no other.
inline constexpr std::chrono::seconds handover_patience{5};
inline constexpr std::size_t max_open_handovers = 32;
// When a connection cannot be taken (no descriptor free, say), the listener waits this long before
// it tries again, instead of finding the same connection waiting at once.
inline constexpr std::chrono::milliseconds accept_retry_pause{200};

// The first copy's side: listens until destroyed, calling `on_payload` on its own thread once for
// every complete hand-over from a process of the same user, and acknowledging it to its sender
// once the call has returned. It holds the lock for as long as it lives, also when it could not
// listen: then no later start runs beside it, and none hands over.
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
    // Becomes the running copy (a listener), or hands `payload` to the running copy (HandedOver,
    // once that copy has acknowledged it). `folder` must exist; the lock and socket are named
    // after `name` in it. A running copy that does not answer within `patience`, refuses the
    // payload or listens as another user makes this fail; a running copy that ends meanwhile
    // leaves the lock to this one. Something other than a lock file where the lock goes, or
    // than a socket where the socket goes, is moved aside; a socket that is this user's, or that
    // nobody listens on, is removed. A lock obstacle that cannot be moved fails the claim; a
    // socket obstacle that cannot be moved, or another user's socket that may be in use, leaves
    // the running copy without hand-over. Each is said on standard error.
    static std::expected<ClaimOutcome, ClaimError> claim(
        const std::string& folder, std::string_view name, const std::string& payload,
        InstanceListener::PayloadHandler on_payload,
        std::chrono::milliseconds patience = std::chrono::seconds(5));
};

// Whether the guard's socket in `folder` has a path that a socket address can hold.
bool guard_fits_in(const std::string& folder, std::string_view name);

// A short folder for the guard, of this user's own, for when the usual one is too deep:
// `base`/`name`-<user id>, made when missing and kept private (0700). Refused when it is a link
// or no folder, when it belongs to another user, or when `base` lets other users replace it.
std::expected<std::string, std::string> private_guard_folder(const std::string& base, std::string_view name);

}  // namespace morvane::platform
