/*
 * Keeps one running copy of the program per folder and name, and passes later starts' payloads to
 * it. claim takes an exclusive non-blocking flock on "<name>.lock". The winner removes any old
 * "<name>.sock", listens there, and hands both descriptors to an InstanceListener. Its thread
 * accepts connections from the same user and passes each complete payload to on_payload. A losing
 * start connects to the socket, sends its payload, shuts down writing and waits for the running
 * copy to close its end, retrying while the listener is not yet up. The listener's destructor
 * wakes its thread through a pipe, joins it, removes the socket and closes the lock.
 */
#include "shell/gtk/single_instance.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <iostream>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace morvane::shell {

namespace {

using Clock = std::chrono::steady_clock;

std::string reason(int error) { return std::strerror(error); }

// Owns one descriptor and closes it on destruction. It can be moved out of but not assigned to;
// release hands the descriptor to a new owner without closing it.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// The path must fit with its terminator: on Linux sun_path holds 108 bytes, so at most 107
// characters. A longer path gives nullopt, and claim fails before opening the lock.
std::optional<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Waits until the descriptor is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    // The remaining time is recomputed on each pass, so retries after EINTR do not extend the
    // deadline. Less than one millisecond left counts as expired. Any returned event, including a
    // hang-up, counts as ready; the caller's read tells which.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// SO_PEERCRED gives the connecting process's user id, so connections from other users are dropped
// unread.
bool same_user(int connection) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// The second start's side: delivers the payload and waits until the running copy has taken it.
std::expected<void, std::string> hand_over(const sockaddr_un& address,
                                           const std::string& payload, std::chrono::milliseconds patience) {
    // One deadline covers both the connect retries and the wait for the running copy's close.
    const auto deadline = Clock::now() + patience;
    int last_error = 0;
    // The running copy may be starting: its lock is taken a moment before its socket listens.
    for (;;) {
        Fd connection{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
        if (!connection) return std::unexpected(reason(errno));
        if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            std::size_t sent = 0;
            while (sent < payload.size()) {
                // MSG_NOSIGNAL makes a broken connection fail with EPIPE instead of raising
                // SIGPIPE, which would end this process.
                const ssize_t n = ::send(connection.get(), payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return std::unexpected(reason(errno));
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(connection.get(), SHUT_WR);
            // The running copy closes its end once it has the whole payload.
            char ack;
            // The running copy's close makes the socket readable with end-of-file; if it does not
            // close by the deadline, the hand-over fails with the ETIMEDOUT text.
            if (!wait_for(connection.get(), POLLIN, deadline)) return std::unexpected(reason(ETIMEDOUT));
            (void)::recv(connection.get(), &ack, 1, 0);
            return {};
        }
        last_error = errno;
        // ENOENT (no socket file yet), ECONNREFUSED (nothing listening) and EAGAIN (backlog full)
        // are retried every 50 ms until the deadline; any other error ends the attempts at once.
        if (last_error != ENOENT && last_error != ECONNREFUSED && last_error != EAGAIN) break;
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::unexpected(reason(last_error));
}

}  // namespace

std::expected<ClaimOutcome, ClaimError> InstanceClaim::claim(const std::string& folder, std::string_view name,
                                                              const std::string& payload,
                                                              InstanceListener::PayloadHandler on_payload,
                                                              std::chrono::milliseconds patience) {
    // For folder "/f" and name "n" these are "/f/n.lock" and "/f/n.sock".
    const std::string lock_path = fmt::format("{}/{}.lock", folder, name);
    const std::string socket_path = fmt::format("{}/{}.sock", folder, name);
    const auto address = socket_address(socket_path);
    if (!address) return std::unexpected(ClaimError{fmt::format(fmt::runtime(guard_path_too_long_text), socket_path)});

    // The lock file is created with mode 0600 when missing; what decides the winner is the flock
    // on it, not whether the file exists.
    Fd lock{::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
    const auto lock_failed = [&] {
        return std::unexpected(ClaimError{fmt::format(fmt::runtime(guard_lock_failed_text), lock_path, reason(errno))});
    };
    if (!lock) return lock_failed();
    // EWOULDBLOCK means another process holds the lock, so this start hands its payload over
    // instead; any other flock error is a failure.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return lock_failed();
        if (auto delivered = hand_over(*address, payload, patience); !delivered) {
            return std::unexpected(ClaimError{
                fmt::format(fmt::runtime(guard_handover_failed_text), socket_path, delivered.error()), true});
        }
        return HandedOver{};
    }

    // Holding the lock makes this the running copy, so a socket file left here is stale.
    ::unlink(socket_path.c_str());
    Fd listener{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    const auto listen_failed = [&] {
        return std::unexpected(
            ClaimError{fmt::format(fmt::runtime(guard_socket_failed_text), socket_path, reason(errno))});
    };
    if (!listener) return listen_failed();
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        return listen_failed();
    }
    ::chmod(socket_path.c_str(), 0600);
    // Up to 8 pending connections can queue before later connects see EAGAIN and retry.
    if (::listen(listener.get(), 8) != 0) return listen_failed();

    // The descriptors pass to the listener, and the lock stays held as long as its descriptor
    // stays open, which lasts as long as the listener does.
    std::unique_ptr<InstanceListener> running{
        new InstanceListener(lock.release(), listener.release(), socket_path, std::move(on_payload))};
    return ClaimOutcome{std::move(running)};
}

// If pipe2 fails, the thread waits on the listening socket alone. The thread starts last, after
// every field it reads has been set.
InstanceListener::InstanceListener(int lock_fd, int listen_fd, std::string socket_path, PayloadHandler on_payload)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)), on_payload_(std::move(on_payload)) {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) == 0) {
        wake_read_fd_ = wake[0];
        wake_write_fd_ = wake[1];
    }
    thread_ = std::thread([this] { serve(); });
}

// One byte on the pipe wakes the thread's poll. The join comes before any close, so the thread
// never polls a closed descriptor. The lock closes last, after the socket file is removed.
InstanceListener::~InstanceListener() {
    if (wake_write_fd_ >= 0) {
        const char stop = 1;
        (void)!::write(wake_write_fd_, &stop, 1);
    }
    if (thread_.joinable()) thread_.join();
    ::unlink(socket_path_.c_str());
    for (int fd : {listen_fd_, wake_read_fd_, wake_write_fd_, lock_fd_}) {
        if (fd >= 0) ::close(fd);
    }
}

void InstanceListener::serve() {
    for (;;) {
        pollfd entries[2] = {{listen_fd_, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
        const int ready = ::poll(entries, wake_read_fd_ >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::cerr << "single instance: " << reason(errno) << '\n';
            return;
        }
        // Any event on the wake pipe ends the thread, even if a connection is waiting.
        if (entries[1].revents) return;
        if (!(entries[0].revents & POLLIN)) continue;

        Fd connection{::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC)};
        // A failed accept or a peer of another user is skipped, and the loop goes back to waiting.
        if (!connection || !same_user(connection.get())) continue;

        // A start that stalls mid-message must not hold the guard: it gets a few seconds.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        std::string payload;
        bool complete = false;
        char buffer[4096];
        // Reading stops at end-of-file (the sender's shutdown), at an error, at the deadline, or
        // when the payload exceeds max_handover_bytes. Only a clean end-of-file marks it complete;
        // anything else is dropped. The connection closes at the end of each pass, which is what
        // the sender waits for.
        while (wait_for(connection.get(), POLLIN, deadline)) {
            const ssize_t n = ::recv(connection.get(), buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                complete = n == 0;
                break;
            }
            payload.append(buffer, static_cast<std::size_t>(n));
            if (payload.size() > max_handover_bytes) break;
        }
        if (!complete) continue;
        try {
            // Runs on the listener thread, before the connection closes, so the sender's wait also
            // covers the handler's run. An exception is logged, and the loop goes on.
            on_payload_(std::move(payload));
        } catch (const std::exception& e) {
            std::cerr << "single instance: " << e.what() << '\n';
        }
    }
}

}  // namespace morvane::shell
