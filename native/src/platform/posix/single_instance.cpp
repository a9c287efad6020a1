#include "platform/single_instance.hpp"

#include <algorithm>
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
#include <vector>

#include "platform/posix/file_descriptor.hpp"
#include "platform/system_error.hpp"

namespace morvane::platform {

namespace {

using Clock = std::chrono::steady_clock;

std::optional<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Waits until the descriptor is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool same_user(int connection) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// The second start's side: delivers the payload and waits until the running copy has taken it.
std::expected<void, std::string> hand_over(const sockaddr_un& address,
                                           const std::string& payload, std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    int last_error = 0;
    // The running copy may be starting: its lock is taken a moment before its socket listens.
    for (;;) {
        FileHandle connection{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
        if (!connection) return std::unexpected(system_error_description(errno));
        if (::connect(as_fd(connection), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            std::size_t sent = 0;
            while (sent < payload.size()) {
                const ssize_t n = ::send(as_fd(connection), payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return std::unexpected(system_error_description(errno));
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(as_fd(connection), SHUT_WR);
            // The running copy closes its end once it has the whole payload.
            char ack;
            if (!wait_for(as_fd(connection), POLLIN, deadline))
                return std::unexpected(system_error_description(ETIMEDOUT));
            (void)::recv(as_fd(connection), &ack, 1, 0);
            return {};
        }
        last_error = errno;
        if (last_error != ENOENT && last_error != ECONNREFUSED && last_error != EAGAIN) break;
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::unexpected(system_error_description(last_error));
}

// Removes a socket file left where the socket goes; moves anything else there aside, out of the
// socket's way, and says so.
void clear_socket_place(const std::string& socket_path) {
    struct stat found {};
    if (::lstat(socket_path.c_str(), &found) != 0) return;
    if (S_ISSOCK(found.st_mode) && ::unlink(socket_path.c_str()) == 0) return;
    const std::string aside = fmt::format("{}.aside-{}", socket_path, ::getpid());
    if (::rename(socket_path.c_str(), aside.c_str()) == 0)
        std::cerr << fmt::format(guard_obstacle_moved_text, socket_path, aside) << std::endl;
}

std::expected<FileHandle, std::string> listen_at(const sockaddr_un& address) {
    FileHandle listener{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (!listener) return std::unexpected(system_error_description(errno));
    if (::bind(as_fd(listener), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(as_fd(listener), SOMAXCONN) != 0)
        return std::unexpected(system_error_description(errno));
    return listener;
}

}  // namespace

std::expected<ClaimOutcome, ClaimError> InstanceClaim::claim(const std::string& folder, std::string_view name,
                                                              const std::string& payload,
                                                              InstanceListener::PayloadHandler on_payload,
                                                              std::chrono::milliseconds patience) {
    const std::string lock_path = fmt::format("{}/{}.lock", folder, name);
    const std::string socket_path = fmt::format("{}/{}.sock", folder, name);
    const auto address = socket_address(socket_path);
    if (!address) return std::unexpected(ClaimError{fmt::format(guard_path_too_long_text, socket_path)});

    FileHandle lock{::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
    const auto lock_failed = [&] {
        return std::unexpected(ClaimError{
            fmt::format(guard_lock_failed_text, lock_path, system_error_description(errno))});
    };
    if (!lock) return lock_failed();
    if (::flock(as_fd(lock), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return lock_failed();
        if (auto delivered = hand_over(*address, payload, patience); !delivered) {
            return std::unexpected(ClaimError{
                fmt::format(guard_handover_failed_text, socket_path, delivered.error()), true});
        }
        return HandedOver{};
    }

    // Holding the lock makes this the running copy, so whatever stands where the socket goes is
    // left over: a socket file is removed, anything else moved aside. The lock is kept whatever
    // happens next: without a socket this copy runs alone, with no hand-over.
    clear_socket_place(socket_path);
    auto listener = listen_at(*address);
    if (!listener) {
        std::cerr << fmt::format(guard_no_handover_text, socket_path, listener.error()) << std::endl;
    } else {
        ::chmod(socket_path.c_str(), 0600);
    }
    std::unique_ptr<InstanceListener> running{new InstanceListener(
        std::move(lock), listener ? std::move(*listener) : FileHandle(), socket_path, std::move(on_payload))};
    return ClaimOutcome{std::move(running)};
}

InstanceListener::InstanceListener(FileHandle lock_handle, FileHandle listen_handle, std::string socket_path,
                                   PayloadHandler on_payload)
    : lock_handle_(std::move(lock_handle)),
      listen_handle_(std::move(listen_handle)),
      socket_path_(std::move(socket_path)),
      on_payload_(std::move(on_payload)) {
    if (!listen_handle_) return;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) == 0) {
        wake_read_handle_ = FileHandle(wake[0]);
        wake_write_handle_ = FileHandle(wake[1]);
    }
    thread_ = std::thread([this] { serve(); });
}

InstanceListener::~InstanceListener() {
    if (wake_write_handle_) {
        const char stop = 1;
        (void)!::write(as_fd(wake_write_handle_), &stop, 1);
    }
    if (thread_.joinable()) thread_.join();
    // Only the socket this copy made; without one, what stands there is someone else's.
    if (listen_handle_) ::unlink(socket_path_.c_str());
    // The handles close as the members go, the lock last.
}

namespace {

// One hand-over on its way in.
struct Handover {
    FileHandle connection;
    Clock::time_point deadline;
    std::string payload{};
};

enum class Received { more, complete, dropped };

// Reads what the connection has now, without waiting; the sender's end of its writing completes it.
Received read_available(Handover& handover) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(as_fd(handover.connection), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) return Received::complete;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? Received::more : Received::dropped;
        }
        handover.payload.append(buffer, static_cast<std::size_t>(n));
        if (handover.payload.size() > max_handover_bytes) return Received::dropped;
    }
}

// Failures of accept that say nothing of the listener: the next connection may be taken at once.
bool passing_accept_failure(int error) { return error == EINTR || error == EAGAIN || error == ECONNABORTED; }

int milliseconds_until(Clock::time_point moment, Clock::time_point now) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - now).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

}  // namespace

void InstanceListener::serve() {
    std::vector<Handover> open;
    Clock::time_point accept_paused_until{};
    bool accept_failing = false;
    for (;;) {
        auto now = Clock::now();
        std::erase_if(open, [now](const Handover& h) { return h.deadline <= now; });
        const bool accepting = open.size() < max_open_handovers && now >= accept_paused_until;

        // The wake-up pipe, the listener while it takes connections, then every open hand-over.
        std::vector<pollfd> entries{{as_fd(wake_read_handle_), POLLIN, 0},
                                    {accepting ? as_fd(listen_handle_) : -1, POLLIN, 0}};
        int timeout = -1;
        if (!accepting && now < accept_paused_until) timeout = milliseconds_until(accept_paused_until, now);
        for (const Handover& h : open) {
            entries.push_back({as_fd(h.connection), POLLIN, 0});
            const int left = milliseconds_until(h.deadline, now);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        const int ready = ::poll(entries.data(), entries.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::cerr << "single instance: " << system_error_description(errno) << '\n';
            return;
        }
        if (entries[0].revents) return;

        std::vector<std::string> complete;
        for (std::size_t i = open.size(); i-- > 0;) {
            if (!entries[i + 2].revents) continue;
            const Received received = read_available(open[i]);
            if (received == Received::more) continue;
            if (received == Received::complete) complete.push_back(std::move(open[i].payload));
            // Closing the connection tells the sender that its hand-over arrived.
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        }
        for (auto it = complete.rbegin(); it != complete.rend(); ++it) {
            try {
                on_payload_(std::move(*it));
            } catch (const std::exception& e) {
                std::cerr << "single instance: " << e.what() << '\n';
            }
        }

        if (!(entries[1].revents & POLLIN)) continue;
        FileHandle connection{::accept4(as_fd(listen_handle_), nullptr, nullptr, SOCK_CLOEXEC)};
        if (!connection) {
            if (passing_accept_failure(errno)) continue;
            // The waiting connection stays where it is; taking it again at once would fail again.
            if (!accept_failing) {
                std::cerr << fmt::format(guard_accept_failed_text, system_error_description(errno))
                          << '\n';
            }
            accept_failing = true;
            accept_paused_until = Clock::now() + accept_retry_pause;
            continue;
        }
        accept_failing = false;
        if (!same_user(as_fd(connection))) continue;
        open.push_back({std::move(connection), Clock::now() + handover_patience});
    }
}

}  // namespace morvane::platform
