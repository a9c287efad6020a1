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

std::string lock_path_in(const std::string& folder, std::string_view name) {
    return fmt::format("{}/{}.lock", folder, name);
}
std::string socket_path_in(const std::string& folder, std::string_view name) {
    return fmt::format("{}/{}.sock", folder, name);
}

std::optional<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// The user whose files and processes count as this copy's own.
uid_t own_user() { return ::geteuid(); }

// The user of the process at the other end of a connection; that of the listener for a
// connecting side.
std::optional<uid_t> peer_user(int connection) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
    return peer.uid;
}

bool same_user(int connection) { return peer_user(connection) == own_user(); }

std::string aside_path(const std::string& path) { return fmt::format("{}.aside-{}", path, ::getpid()); }

int milliseconds_until(Clock::time_point moment, Clock::time_point now) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - now).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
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

// Connecting and sending wait no longer than the deadline: a running copy that is stopped, or a
// listener that never takes its connections, must not hold a later start for ever.
void bound_sending(int fd, Clock::time_point deadline) {
    const int left = std::max(1, milliseconds_until(deadline, Clock::now()));
    timeval limit{left / 1000, (left % 1000) * 1000};
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// What one try at handing over came to.
struct Attempt {
    enum class Outcome {
        delivered,
        nobody_listening,  // no socket, or nobody takes connections on it yet
        not_acknowledged,  // sent, but the connection closed without the running copy's answer
        refused,
    };
    Outcome outcome;
    std::string reason{};
};

// The second start's side: delivers the payload to a listener of this user's and waits for its
// acknowledgement.
Attempt hand_over_once(const sockaddr_un& address, const std::string& payload, Clock::time_point deadline) {
    using Outcome = Attempt::Outcome;
    const auto failed = [](Outcome outcome, int error) { return Attempt{outcome, system_error_description(error)}; };
    FileHandle connection{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (!connection) return failed(Outcome::refused, errno);
    const int fd = as_fd(connection);
    bound_sending(fd, deadline);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        const bool may_come = error == ENOENT || error == ECONNREFUSED || error == EAGAIN || error == EINTR;
        return failed(may_come ? Outcome::nobody_listening : Outcome::refused, error);
    }
    // Whoever listens here gets the payload: only a process of this user may.
    const auto listener = peer_user(fd);
    if (!listener) return failed(Outcome::refused, errno);
    if (*listener != own_user()) return {Outcome::refused, fmt::format(guard_foreign_listener_text, *listener)};

    std::size_t sent = 0;
    while (sent < payload.size()) {
        const ssize_t n = ::send(fd, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return failed(Outcome::not_acknowledged, errno);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return failed(Outcome::refused, ETIMEDOUT);
        if (n <= 0) return failed(Outcome::refused, errno);
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    if (!wait_for(fd, POLLIN, deadline)) return failed(Outcome::refused, ETIMEDOUT);
    char answer = 0;
    ssize_t n;
    do n = ::recv(fd, &answer, 1, 0);
    while (n < 0 && errno == EINTR);
    if (n == 1 && answer == handover_acknowledgement) return {Outcome::delivered};
    if (n < 0 && errno != ECONNRESET) return failed(Outcome::refused, errno);
    return {Outcome::not_acknowledged, std::string(guard_not_acknowledged_text)};
}

// Holds an exclusive lock on the guard's folder for as long as it lives, so that starts at once
// move nothing of each other's: what one start saw in the lock's place may be, a moment later,
// the lock another start has just made.
class FolderLock {
public:
    static std::expected<FolderLock, std::string> take(const std::string& folder, Clock::time_point deadline) {
        FolderLock held;
        held.handle_ = FileHandle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!held.handle_) return std::unexpected(system_error_description(errno));
        while (::flock(as_fd(held.handle_), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(system_error_description(errno));
            if (Clock::now() >= deadline) return std::unexpected(system_error_description(ETIMEDOUT));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return held;
    }

private:
    FileHandle handle_;
};

bool is_lock_file_or_nothing(const std::string& path) {
    struct stat found {};
    return ::lstat(path.c_str(), &found) != 0 || S_ISREG(found.st_mode);
}

// Moves what stands in the lock's place aside: anything but a regular file, which nobody's copy
// can be holding as its lock.
std::expected<void, std::string> clear_lock_place(const std::string& folder, const std::string& lock_path,
                                                  Clock::time_point deadline) {
    const auto stays = [&](const std::string& reason) {
        return std::unexpected(fmt::format(guard_lock_failed_text, lock_path,
                                           fmt::format(guard_lock_obstacle_stays_text, lock_path, reason)));
    };
    auto held = FolderLock::take(folder, deadline);
    if (!held) return stays(held.error());
    if (is_lock_file_or_nothing(lock_path)) return {};  // another start has moved it already
    const std::string aside = aside_path(lock_path);
    if (::rename(lock_path.c_str(), aside.c_str()) != 0) return stays(system_error_description(errno));
    std::cerr << fmt::format(guard_lock_obstacle_moved_text, lock_path, aside) << std::endl;
    return {};
}

// The lock file, open, and whether this copy holds its lock now. Never opened through a link,
// and never waits on a pipe or device put in its place.
struct Lock {
    FileHandle handle;
    bool taken;
};

std::expected<Lock, std::string> take_lock(const std::string& folder, const std::string& lock_path,
                                           Clock::time_point deadline) {
    const auto failed = [&](int error) {
        return std::unexpected(fmt::format(guard_lock_failed_text, lock_path, system_error_description(error)));
    };
    for (;;) {
        if (!is_lock_file_or_nothing(lock_path)) {
            if (auto cleared = clear_lock_place(folder, lock_path, deadline); !cleared) {
                return std::unexpected(cleared.error());
            }
        }
        FileHandle lock{::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600)};
        struct stat opened {};
        if (lock && ::fstat(as_fd(lock), &opened) == 0 && S_ISREG(opened.st_mode)) {
            if (::flock(as_fd(lock), LOCK_EX | LOCK_NB) == 0) return Lock{std::move(lock), true};
            if (errno == EWOULDBLOCK) return Lock{std::move(lock), false};
            return failed(errno);
        }
        // Something came into the lock's place after the look: look again, until the deadline.
        const int error = lock ? EISDIR : errno;
        if ((error != EISDIR && error != ELOOP && error != ENXIO && error != EWOULDBLOCK) ||
            Clock::now() >= deadline) {
            return failed(error);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A socket of another user's where this copy's socket goes: removed only when nobody listens on
// it, for it may be that user's running copy.
bool nobody_listens_on(const sockaddr_un& address) {
    FileHandle probe{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    return probe && ::connect(as_fd(probe), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
           (errno == ECONNREFUSED || errno == ENOENT);
}

// Clears the socket's place: a socket file of this user's, or one nobody listens on, is removed;
// anything else but a socket is moved aside, out of the socket's way, which is said. The reason
// why the place stays taken when another user's socket that may be in use is there.
std::optional<std::string> clear_socket_place(const std::string& socket_path, const sockaddr_un& address) {
    struct stat found {};
    if (::lstat(socket_path.c_str(), &found) != 0) return std::nullopt;
    if (S_ISSOCK(found.st_mode)) {
        if (found.st_uid != own_user() && !nobody_listens_on(address)) return std::string(guard_foreign_socket_kept_text);
        if (::unlink(socket_path.c_str()) == 0) return std::nullopt;
    }
    const std::string aside = aside_path(socket_path);
    if (::rename(socket_path.c_str(), aside.c_str()) == 0)
        std::cerr << fmt::format(guard_obstacle_moved_text, socket_path, aside) << std::endl;
    return std::nullopt;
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

bool guard_fits_in(const std::string& folder, std::string_view name) {
    return socket_address(socket_path_in(folder, name)).has_value();
}

std::expected<std::string, std::string> private_guard_folder(const std::string& base, std::string_view name) {
    const std::string folder = fmt::format("{}/{}-{}", base, name, own_user());
    const auto refused = [&](const std::string& reason) {
        return std::unexpected(fmt::format(guard_private_folder_refused_text, folder, reason));
    };
    // Where others may write, they may rename the folder and put one of theirs in its place,
    // unless the folder above is sticky (as /tmp is) and so lets each rename only what is theirs.
    struct stat above {};
    if (::stat(base.c_str(), &above) != 0) {
        return std::unexpected(fmt::format(guard_private_folder_failed_text, folder, system_error_description(errno)));
    }
    if ((above.st_mode & (S_IWGRP | S_IWOTH)) && !(above.st_mode & S_ISVTX)) {
        return refused(fmt::format(guard_private_folder_open_base_text, base));
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(fmt::format(guard_private_folder_failed_text, folder, system_error_description(errno)));
    }
    FileHandle opened{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (!opened) {
        if (errno == ENOTDIR || errno == ELOOP) return refused(std::string(guard_private_folder_link_text));
        return std::unexpected(fmt::format(guard_private_folder_failed_text, folder, system_error_description(errno)));
    }
    struct stat info {};
    if (::fstat(as_fd(opened), &info) != 0) {
        return std::unexpected(fmt::format(guard_private_folder_failed_text, folder, system_error_description(errno)));
    }
    if (info.st_uid != own_user()) return refused(fmt::format(guard_private_folder_owner_text, info.st_uid));
    if ((info.st_mode & 077) != 0 && ::fchmod(as_fd(opened), 0700) != 0) {
        return std::unexpected(fmt::format(guard_private_folder_failed_text, folder, system_error_description(errno)));
    }
    return folder;
}

std::expected<ClaimOutcome, ClaimError> InstanceClaim::claim(const std::string& folder, std::string_view name,
                                                              const std::string& payload,
                                                              InstanceListener::PayloadHandler on_payload,
                                                              std::chrono::milliseconds patience) {
    const std::string lock_path = lock_path_in(folder, name);
    const std::string socket_path = socket_path_in(folder, name);
    const auto address = socket_address(socket_path);
    if (!address) return std::unexpected(ClaimError{fmt::format(guard_path_too_long_text, socket_path)});

    const auto deadline = Clock::now() + patience;
    const auto unreachable = [&](std::string_view text, const std::string& reason) {
        return std::unexpected(ClaimError{fmt::format(fmt::runtime(text), socket_path, reason), true});
    };
    std::optional<std::string> unacknowledged;
    for (;;) {
        auto lock = take_lock(folder, lock_path, deadline);
        if (!lock) return std::unexpected(ClaimError{lock.error()});
        if (lock->taken) {
            // Holding the lock makes this the running copy, so whatever stands where the socket
            // goes is left over, unless it is another user's. The lock is kept whatever happens
            // next: without a socket this copy runs alone, with no hand-over.
            std::optional<std::string> kept = clear_socket_place(socket_path, *address);
            auto listener = kept ? std::expected<FileHandle, std::string>(std::unexpect, *kept) : listen_at(*address);
            if (!listener) {
                std::cerr << fmt::format(guard_no_handover_text, socket_path, listener.error()) << std::endl;
            } else {
                ::chmod(socket_path.c_str(), 0600);
            }
            std::unique_ptr<InstanceListener> running{new InstanceListener(
                std::move(lock->handle), listener ? std::move(*listener) : FileHandle(), socket_path,
                std::move(on_payload))};
            return ClaimOutcome{std::move(running)};
        }
        // The copy that took nothing is still there: the payload is not sent twice.
        if (unacknowledged) return unreachable(guard_handover_refused_text, *unacknowledged);
        if (payload.size() > max_handover_bytes) {
            return unreachable(guard_handover_refused_text,
                               fmt::format(guard_handover_too_large_text, payload.size(), max_handover_bytes));
        }
        Attempt attempt = hand_over_once(*address, payload, deadline);
        switch (attempt.outcome) {
            case Attempt::Outcome::delivered:
                return HandedOver{};
            case Attempt::Outcome::refused:
                return unreachable(guard_handover_refused_text, attempt.reason);
            case Attempt::Outcome::not_acknowledged:
                // A running copy that was ending leaves the lock to this one: one more look.
                unacknowledged = std::move(attempt.reason);
                continue;
            case Attempt::Outcome::nobody_listening:
                // The running copy may be starting (its lock is taken a moment before its socket
                // listens) or ending.
                if (Clock::now() >= deadline) return unreachable(guard_handover_failed_text, attempt.reason);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
        }
    }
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

        std::vector<Handover> complete;
        for (std::size_t i = open.size(); i-- > 0;) {
            if (!entries[i + 2].revents) continue;
            const Received received = read_available(open[i]);
            if (received == Received::more) continue;
            if (received == Received::complete) complete.push_back(std::move(open[i]));
            // A dropped one is closed unanswered: its sender knows that nothing was taken.
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        }
        for (auto it = complete.rbegin(); it != complete.rend(); ++it) {
            try {
                on_payload_(std::move(it->payload));
            } catch (const std::exception& e) {
                std::cerr << "single instance: " << e.what() << '\n';
                continue;
            }
            // The sender waits for this byte, and has room for it: it has sent all it will.
            (void)::send(as_fd(it->connection), &handover_acknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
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
