/*
 * Tests the single-instance guard. InstanceClaim::claim in a folder either makes the caller the
 * running copy, which holds an exclusive flock on "<name>.lock" and an InstanceListener on
 * "<name>.sock" that passes each hand-over to a handler, or it connects to that socket, sends its
 * payload, waits for an acknowledgement byte and gives HandedOver. The tests drive both sides in
 * one process, in threads or in forked children. They cover stale sockets, things standing where
 * the lock or socket goes, silent and foreign peers, the size limit, starts at once and the
 * private folder check. Tests that must mount or act as another user skip without the rights.
 */
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <mutex>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "temp_dir.hpp"

namespace morvane::platform {
namespace {

using namespace std::chrono_literals;
using morvane::testing::TempDir;

// Collects the hand-overs that a running copy receives on its listener thread.
class Inbox {
public:
    // The handler runs on the listener's thread, so each payload is appended under the mutex and
    // any waiter is woken.
    InstanceListener::PayloadHandler handler() {
        return [this](std::string payload) {
            std::lock_guard lock(mutex_);
            payloads_.push_back(std::move(payload));
            changed_.notify_all();
        };
    }
    // Waits at most 10 s for count payloads, then returns a copy of whatever has arrived.
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        // A timeout is not reported; the returned vector is just shorter, which the caller's size
        // or content check then shows.
        changed_.wait_for(lock, 10s, [&] { return payloads_.size() >= count; });
        return payloads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> payloads_;
};

// On success, claim holds a variant: the listener when this call became the running copy, or
// HandedOver when it passed its payload on.
bool is_listener(const ClaimOutcome& outcome) {
    return std::holds_alternative<std::unique_ptr<InstanceListener>>(outcome);
}

TEST(SingleInstanceTest, TheFirstListensAndLaterStartsHandOver) {
    TempDir folder;
    Inbox inbox;
    // In an empty folder no lock is held, so the first claim becomes the running copy.
    auto first = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "first", inbox.handler());
    ASSERT_TRUE(first) << first.error().text;
    ASSERT_TRUE(is_listener(*first));

    // A small JSON payload, one of 100000 bytes and an empty one. The claims run one after
    // another, so all three must arrive whole and in this order.
    const std::vector<std::string> payloads{R"({"args":["a"],"cwd":"/"})", std::string(100000, 'x'), ""};
    for (const auto& payload : payloads) {
        // Each later start is given a fresh handler. The handler would only matter if that start
        // became the running copy.
        Inbox unused;
        auto later = InstanceClaim::claim(folder.path(), "MorvaneLauncher", payload, unused.handler());
        ASSERT_TRUE(later) << later.error().text;
        EXPECT_TRUE(std::holds_alternative<HandedOver>(*later));
    }
    const auto received = inbox.wait_for(3);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], R"({"args":["a"],"cwd":"/"})");
    EXPECT_EQ(received[1], std::string(100000, 'x'));
    EXPECT_EQ(received[2], "");
}

TEST(SingleInstanceTest, AStaleSocketIsTakenOver) {
    TempDir folder;
    const auto socket_path = folder.path() / "MorvaneLauncher.sock";
    {
        // A copy that died: its socket file is left, nobody listens and nobody holds the lock.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Binding a socket and closing it without listening leaves a socket file that nobody
        // answers on.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket_path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    // The stale file has to be there, or the takeover below would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(socket_path));
    Inbox inbox;
    // The lock is free, so this claim becomes the running copy and puts its own socket in place of
    // the dead one. The later start below proves it.
    auto claim = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "", inbox.handler());
    ASSERT_TRUE(claim) << claim.error().text;
    ASSERT_TRUE(is_listener(*claim));

    Inbox unused;
    auto later = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "hello", unused.handler());
    ASSERT_TRUE(later && std::holds_alternative<HandedOver>(*later));
    EXPECT_EQ(inbox.wait_for(1), std::vector<std::string>{"hello"});
}

TEST(SingleInstanceTest, TheListenerGoneTheNextStartRuns) {
    TempDir folder;
    Inbox inbox;
    {
        // The listener lives only in this block; leaving the block ends the running copy.
        auto first = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "", inbox.handler());
        ASSERT_TRUE(first && is_listener(*first));
    }
    // Ending the copy removes its socket file and frees the lock, so the next claim becomes the
    // running copy again.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "MorvaneLauncher.sock"));
    auto next = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "", inbox.handler());
    ASSERT_TRUE(next && is_listener(*next));
}

TEST(SingleInstanceTest, ACopyThatHoldsTheGuardButNeverAnswersIsReportedNotJoined) {
    TempDir folder;
    const auto lock_path = folder.path() / "MorvaneLauncher.lock";
    // The test holds the lock itself with no socket behind it, playing a running copy that cannot
    // be reached.
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    Inbox inbox;
    // The last argument bounds how long the claim waits on the running copy; 200 ms keeps the test
    // short.
    auto claim = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "x", inbox.handler(), 200ms);
    ::close(lock);
    ASSERT_FALSE(claim);
    // running_copy_unreachable marks a failure where a copy seems to run but could not take the
    // hand-over. Plain failures leave it false.
    EXPECT_TRUE(claim.error().running_copy_unreachable);
    EXPECT_NE(claim.error().text.find("cannot reach the running launcher"), std::string::npos);
}

// Eight starts at once in `folder`: exactly one becomes the running copy, and the others hand over.
void expect_one_running_copy_of_starts_at_once(const TempDir& folder) {
    Inbox inbox;
    constexpr int starts = 8;
    // Sized before the threads start, so each thread writes only its own slot. The optional stays
    // empty until that thread stores its claim's result.
    std::vector<std::optional<std::expected<ClaimOutcome, ClaimError>>> outcomes(starts);
    std::vector<std::thread> threads;
    for (int i = 0; i < starts; ++i) {
        threads.emplace_back([&, i] {
            // All starts share one Inbox, so whichever one becomes the running copy delivers to
            // it.
            outcomes[i] = InstanceClaim::claim(folder.path(), "MorvaneLauncher", std::to_string(i), inbox.handler());
        });
    }
    for (auto& t : threads) t.join();
    int running = 0;
    for (const auto& outcome : outcomes) {
        ASSERT_TRUE(*outcome) << outcome->error().text;
        // is_listener gives a bool, which adds in as 0 or 1.
        running += is_listener(**outcome);
    }
    EXPECT_EQ(running, 1);
    // Only the count of hand-overs is checked, because the order of the other seven starts depends
    // on the threads.
    EXPECT_EQ(inbox.wait_for(starts - 1).size(), static_cast<std::size_t>(starts - 1));
}

TEST(SingleInstanceTest, StartsAtOnceMakeExactlyOneRunningCopy) {
    TempDir folder;
    expect_one_running_copy_of_starts_at_once(folder);
}

TEST(SingleInstanceTest, StartsAtOnceWithAFolderWhereTheLockGoesMakeExactlyOneRunningCopy) {
    // Each start sees the folder; only one may move it, or one would move another's fresh lock.
    TempDir folder;
    // A folder stands where the lock file goes, so one start must move it aside first.
    folder.make_folder("MorvaneLauncher.lock");
    ::testing::internal::CaptureStderr();
    expect_one_running_copy_of_starts_at_once(folder);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The whole of stderr must be one line: the folder was moved once, to a name ending in this
    // process's pid, which all eight threads share.
    EXPECT_EQ(said, "single instance: moved " + (folder.path() / "MorvaneLauncher.lock").string() +
                        " out of the lock's way to " + (folder.path() / "MorvaneLauncher.lock").string() +
                        ".aside-" + std::to_string(::getpid()) + "\n");
}

// A connection to the running copy's socket that sends nothing.
int silent_connection(const std::filesystem::path& socket_path) {
    // Connects and writes nothing, so the running copy can only drop the peer once its time is up.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path.c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    return fd;
}

TEST(SingleInstanceTest, SilentConnectionsHoldUpNoHandOverAndEachIsDroppedInItsTime) {
    TempDir folder;
    Inbox inbox;
    auto first = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "", inbox.handler());
    ASSERT_TRUE(first && is_listener(*first));
    std::vector<int> silent;
    // Eight peers connect and stay silent before the real start arrives.
    for (int i = 0; i < 8; ++i) silent.push_back(silent_connection(folder.path() / "MorvaneLauncher.sock"));

    // Served one after another, eight silent peers would hold a later start for 40 s.
    Inbox unused;
    // With a 2 s bound, the hand-over has to get through while all eight silent peers are still
    // connected.
    auto later = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "hello", unused.handler(), 2s);
    ASSERT_TRUE(later) << later.error().text;
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*later));
    EXPECT_EQ(inbox.wait_for(1), std::vector<std::string>{"hello"});

    // Each silent peer is let go once its time is up: the running copy closes the connection.
    for (int fd : silent) {
        pollfd entry{fd, POLLIN, 0};
        // Waits up to handover_patience plus 5 s of slack. A socket that becomes readable and
        // whose recv gives 0 was closed by the running copy.
        EXPECT_EQ(::poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(handover_patience + 5s).count())), 1);
        char byte;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
        ::close(fd);
    }
    // Still only "hello": a dropped silent peer delivers no empty payload.
    EXPECT_EQ(inbox.wait_for(1).size(), 1u) << "a silent connection is no hand-over";
}

TEST(SingleInstanceTest, AFolderWhereTheSocketGoesIsMovedAsideAndTheLockKept) {
    TempDir folder;
    const auto socket_path = folder.path() / "MorvaneLauncher.sock";
    // A file inside a folder at the socket's place; reading it back after the move shows nothing
    // inside was lost.
    folder.write("MorvaneLauncher.sock/kept.txt", "the user's");
    Inbox inbox;
    ::testing::internal::CaptureStderr();
    auto first = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "", inbox.handler());
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(first && is_listener(*first));
    // listening() is true, so the copy bound its socket once the folder was out of the way.
    EXPECT_TRUE(std::get<std::unique_ptr<InstanceListener>>(*first)->listening());
    // The moved name is the socket path plus ".aside-" and this process's pid.
    const std::string aside = socket_path.string() + ".aside-" + std::to_string(::getpid());
    EXPECT_EQ(said, "single instance: moved " + socket_path.string() + " out of the socket's way to " + aside + "\n");
    std::ifstream kept(aside + "/kept.txt");
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "the user's");

    Inbox unused;
    auto later = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "hello", unused.handler(), 2s);
    ASSERT_TRUE(later && std::holds_alternative<HandedOver>(*later));
    EXPECT_EQ(inbox.wait_for(1), std::vector<std::string>{"hello"});
}

TEST(SingleInstanceTest, AnObstacleThatCannotBeMovedLeavesOneCopyWithoutHandOver) {
    // A folder that is a mount point can be neither removed nor renamed. The mount lives in a
    // mount namespace of this thread's own.
    TempDir folder;
    const auto socket_path = folder.path() / "MorvaneLauncher.sock";
    // A folder at the socket's place, which a tmpfs mounted on it turns into a mount point.
    std::filesystem::create_directory(socket_path);
    // unshare gives this thread a mount namespace of its own, and making "/" private recursively
    // keeps the tmpfs out of other namespaces. If any step lacks the rights, the test skips.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", socket_path.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "skipped: cannot mount a tmpfs here: " << std::strerror(errno);
    Inbox inbox;
    {
        ::testing::internal::CaptureStderr();
        auto first = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "", inbox.handler());
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(first && is_listener(*first));
        // The copy still runs and holds the lock, but it is not listening.
        EXPECT_FALSE(std::get<std::unique_ptr<InstanceListener>>(*first)->listening());
        EXPECT_TRUE(said.starts_with("single instance: running without hand-over")) << said;

        // The lock is still held: a later start finds a running copy, and does not run beside it.
        Inbox unused;
        auto later = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "x", unused.handler(), 300ms);
        ASSERT_FALSE(later);
        // The later start finds the lock held but cannot reach the copy, so it fails as
        // unreachable and does not run beside it.
        EXPECT_TRUE(later.error().running_copy_unreachable);
    }
    EXPECT_TRUE(std::filesystem::is_directory(socket_path)) << "the obstacle is not the copy's to remove";
    ::umount2(socket_path.c_str(), MNT_DETACH);
}

TEST(SingleInstanceTest, WhatStandsWhereTheLockGoesIsMovedAsideAndTheGuardHolds) {
    // Each case builds one kind of obstacle at the lock's path. type is the file type expected at
    // the aside name afterwards.
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& lock, const std::filesystem::path& outside)> make;
        mode_t type;
    };
    // A folder with a file in it, a link pointing at a missing file in another folder, and a named
    // pipe.
    const Case cases[] = {
        {"a folder",
         [](const auto& lock, const auto&) {
             std::filesystem::create_directory(lock);
             std::ofstream(lock / "kept.txt") << "the user's";
         },
         S_IFDIR},
        {"a link to a file that is not there",
         [](const auto& lock, const auto& outside) { std::filesystem::create_symlink(outside / "made", lock); },
         S_IFLNK},
        {"a pipe", [](const auto& lock, const auto&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, S_IFIFO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        TempDir outside;
        const auto lock_path = folder.path() / "MorvaneLauncher.lock";
        // The outside folder is where a lock opened through the link would land.
        c.make(lock_path, outside.path());
        Inbox inbox;
        ::testing::internal::CaptureStderr();
        auto first = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "", inbox.handler());
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(first) << first.error().text;
        ASSERT_TRUE(is_listener(*first));
        EXPECT_TRUE(std::get<std::unique_ptr<InstanceListener>>(*first)->listening());
        const std::string aside = lock_path.string() + ".aside-" + std::to_string(::getpid());
        EXPECT_EQ(said, "single instance: moved " + lock_path.string() + " out of the lock's way to " + aside + "\n");
        // lstat is used, not stat, so a link is seen as the link itself and not its target.
        struct stat moved {}, lock {};
        ASSERT_EQ(::lstat(aside.c_str(), &moved), 0);
        // The moved thing keeps its type: a folder, a link or a pipe.
        EXPECT_EQ(moved.st_mode & S_IFMT, c.type);
        ASSERT_EQ(::lstat(lock_path.c_str(), &lock), 0);
        // A fresh regular file now stands at the lock path.
        EXPECT_TRUE(S_ISREG(lock.st_mode));
        // The outside folder is still empty, so the link was not followed when the lock was made.
        EXPECT_TRUE(std::filesystem::is_empty(outside.path())) << "the lock was made through the link";

        Inbox unused;
        auto later = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "hello", unused.handler(), 2s);
        ASSERT_TRUE(later) << later.error().text;
        EXPECT_TRUE(std::holds_alternative<HandedOver>(*later));
        EXPECT_EQ(inbox.wait_for(1), std::vector<std::string>{"hello"});
    }
}

TEST(SingleInstanceTest, ALockObstacleThatCannotBeMovedFailsTheClaimAndSaysWhy) {
    TempDir folder;
    const auto lock_path = folder.path() / "MorvaneLauncher.lock";
    std::filesystem::create_directory(lock_path);
    // The same private tmpfs mount as above, now on the lock's place; the test skips without the
    // rights.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", lock_path.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "skipped: cannot mount a tmpfs here: " << std::strerror(errno);
    Inbox inbox;
    // The 300 ms bound keeps a failed claim short.
    auto claim = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "", inbox.handler(), 300ms);
    ::umount2(lock_path.c_str(), MNT_DETACH);
    ASSERT_FALSE(claim);
    // No copy runs here; the lock just cannot be made, so the failure is not marked unreachable.
    EXPECT_FALSE(claim.error().running_copy_unreachable);
    // The text ends with the system's wording for EBUSY, the error that moving a mount point
    // gives.
    EXPECT_EQ(claim.error().text, "cannot open the single-instance lock " + lock_path.string() + ": " +
                                      lock_path.string() + " is in its place and cannot be moved aside: " +
                                      std::strerror(EBUSY));
}

TEST(SingleInstanceTest, AHandOverLargerThanTheRunningCopyTakesIsRefusedAndSaidSo) {
    TempDir folder;
    Inbox inbox;
    auto first = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "", inbox.handler());
    ASSERT_TRUE(first && is_listener(*first));

    Inbox unused;
    // One byte more than max_handover_bytes.
    auto too_large = InstanceClaim::claim(folder.path(), "MorvaneLauncher", std::string(max_handover_bytes + 1, 'x'),
                                          unused.handler(), 5s);
    ASSERT_FALSE(too_large) << "the sender said it handed over";
    EXPECT_TRUE(too_large.error().running_copy_unreachable);
    // The sender is told the refusal and both sizes. The text shows max_handover_bytes as 1048576
    // and the payload as one byte more.
    EXPECT_EQ(too_large.error().text, "nothing was handed over to the running launcher at " +
                                          (folder.path() / "MorvaneLauncher.sock").string() +
                                          ": the hand-over is 1048577 bytes, more than the 1048576 that the "
                                          "running launcher takes");

    // A payload of exactly the limit is taken and arrives whole.
    auto largest = InstanceClaim::claim(folder.path(), "MorvaneLauncher", std::string(max_handover_bytes, 'x'),
                                        unused.handler(), 5s);
    ASSERT_TRUE(largest) << largest.error().text;
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*largest));
    const auto received = inbox.wait_for(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].size(), max_handover_bytes);
}

// A socket bound and listening at `path`, as a running copy's would be.
int raw_listener(const std::filesystem::path& path) {
    // A backlog of 8, with no guard code behind it, so each test decides itself how this fake copy
    // answers.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(fd, 8), 0);
    return fd;
}

TEST(SingleInstanceTest, AHandOverThatIsNotAcknowledgedIsNoSuccess) {
    // A running copy that reads the whole hand-over and closes without answering: one that drops
    // it, or one that ends meanwhile.
    for (const bool copy_ends : {false, true}) {
        SCOPED_TRACE(copy_ends ? "the copy ends" : "the copy stays");
        TempDir folder;
        // The test holds the lock, so the claim sees a running copy and connects to raw_listener's
        // socket.
        int lock = ::open((folder.path() / "MorvaneLauncher.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        const int listener = raw_listener(folder.path() / "MorvaneLauncher.sock");
        std::string read_by_copy;
        std::thread copy([&] {
            // The fake copy takes one connection and reads until the end of the stream. It
            // therefore has the whole payload before it closes, without sending any
            // acknowledgement.
            const int connection = ::accept(listener, nullptr, nullptr);
            char buffer[256];
            for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;) read_by_copy.append(buffer, n);
            // When the copy ends, it frees the lock before closing the connection, so the sender
            // then finds the lock free.
            if (copy_ends) {
                ::close(lock);
                // -1 tells the cleanup below that the descriptor is already closed.
                lock = -1;
            }
            ::close(connection);
        });
        Inbox inbox;
        // The 3 s bound covers the wait for an acknowledgement that never comes.
        auto later = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "hello", inbox.handler(), 3s);
        copy.join();
        EXPECT_EQ(read_by_copy, "hello");
        if (copy_ends) {
            ASSERT_TRUE(later) << later.error().text;
            // With no acknowledgement and the lock free, the sender claims the lock and becomes
            // the running copy.
            EXPECT_TRUE(is_listener(*later)) << "the copy that ended leaves the lock to this one";
        } else {
            // The copy kept the lock but sent no acknowledgement, so the claim fails and reports
            // it.
            ASSERT_FALSE(later) << "the sender said it handed over";
            EXPECT_TRUE(later.error().running_copy_unreachable);
            EXPECT_EQ(later.error().text, "nothing was handed over to the running launcher at " +
                                              (folder.path() / "MorvaneLauncher.sock").string() +
                                              ": the running launcher did not take the hand-over");
        }
        if (lock >= 0) ::close(lock);
        ::close(listener);
    }
}

// The user and group ids that the children below switch to; the expected texts quote the user id.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// In a child process: becomes the user nobody. Only root may.
bool become_nobody() { return ::setgroups(0, nullptr) == 0 && ::setgid(nogroup) == 0 && ::setuid(nobody) == 0; }

// Only root can switch a process to another user, so the tests that need it skip otherwise.
bool may_become_another_user() { return ::geteuid() == 0; }
constexpr const char* another_user_skip = "skipped: only root can run a process as another user";

// Another user's process listening at a path: a child binds the socket, gives its file to
// nobody, becomes nobody and listens; it takes every connection and counts the bytes it is sent.
class ForeignListener {
public:
    // results carries the child's readiness byte, and later its byte count. Closing the write end
    // of control tells the child to stop.
    explicit ForeignListener(const std::filesystem::path& path) {
        int results[2], control[2];
        // If a pipe fails, child_ stays -1 and started_ false, so stop() does nothing.
        if (::pipe(results) != 0 || ::pipe(control) != 0) return;
        child_ = ::fork();
        // In the child: keep only its own ends of the pipes, then leave with serve's code through
        // _exit, so the parent's tests and destructors do not run again.
        if (child_ == 0) {
            ::close(results[0]);
            ::close(control[1]);
            ::_exit(serve(path, results[1], control[0]));
        }
        ::close(results[1]);
        ::close(control[0]);
        results_ = results[0];
        control_ = control[1];
        char ready = 0;
        // Blocks until the child writes 'r' for ready or 'n' for failure.
        started_ = ::read(results_, &ready, 1) == 1 && ready == 'r';
    }
    ~ForeignListener() { stop(); }

    bool started() const { return started_; }

    // Ends the child; the bytes it was sent.
    std::size_t stop() {
        std::size_t received = 0;
        // Nothing to stop if no child was started or stop already ran. The destructor calls stop,
        // so this guard keeps a second call harmless.
        if (child_ <= 0) return received;
        ::close(control_);
        // Closing control wakes the child's poll; the child then writes its count, which this read
        // waits for.
        if (::read(results_, &received, sizeof received) != sizeof received) received = 0;
        ::close(results_);
        ::waitpid(child_, nullptr, 0);
        // Marks the child as reaped, so a later stop returns 0 at once.
        child_ = -1;
        return received;
    }

private:
    // Binds as the current user, gives the socket file to nobody, drops to nobody and only then
    // listens, so a peer sees a socket owned by another user and a listener run by another user.
    // The readiness byte goes out before the loop.
    static int serve(const std::filesystem::path& path, int results, int control) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::chown(path.c_str(), nobody, nogroup) != 0 || !become_nobody() || ::listen(fd, 8) != 0) {
            (void)!::write(results, "n", 1);
            return 1;
        }
        (void)!::write(results, "r", 1);
        std::size_t received = 0;
        // Slot 0 is control, slot 1 the listening socket, and slots from 2 on hold accepted
        // connections.
        std::vector<pollfd> entries{{control, POLLIN, 0}, {fd, POLLIN, 0}};
        for (;;) {
            // A failed poll, such as one cut short by a signal, is simply retried.
            if (::poll(entries.data(), entries.size(), -1) < 0) continue;
            // Any event on control, including the hang-up after the parent closes it, ends the
            // loop.
            if (entries[0].revents) break;
            // A connection that ends keeps its slot with fd -1, which poll ignores.
            for (std::size_t i = 2; i < entries.size(); ++i) {
                if (entries[i].fd < 0 || !entries[i].revents) continue;
                char buffer[4096];
                const ssize_t n = ::recv(entries[i].fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    received += static_cast<std::size_t>(n);
                } else {
                    ::close(entries[i].fd);
                    entries[i].fd = -1;
                }
            }
            // New connections are accepted after the existing ones are read, and are first polled
            // in the next round.
            if (entries[1].revents & POLLIN) {
                const int connection = ::accept(fd, nullptr, nullptr);
                if (connection >= 0) entries.push_back({connection, POLLIN, 0});
            }
        }
        (void)!::write(results, &received, sizeof received);
        return 0;
    }

    pid_t child_ = -1;
    int results_ = -1;
    int control_ = -1;
    bool started_ = false;
};

TEST(SingleInstanceTest, ASecondStartHandsNothingToAnotherUsersListener) {
    if (!may_become_another_user()) GTEST_SKIP() << another_user_skip;
    TempDir folder;
    const auto socket_path = folder.path() / "MorvaneLauncher.sock";
    // This user's copy holds the lock; another user's process has put its socket in the place.
    const int lock = ::open((folder.path() / "MorvaneLauncher.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // This user's copy seems to run, so the claim goes straight to handing over.
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    // The foreign child puts its socket in the place where the guard expects its own.
    ForeignListener foreign(socket_path);
    ASSERT_TRUE(foreign.started());

    Inbox unused;
    auto later = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "the second start's arguments",
                                      unused.handler(), 2s);
    // stop gives the number of bytes the foreign listener received; it must be 0.
    EXPECT_EQ(foreign.stop(), 0u) << "the payload went to another user's process";
    ::close(lock);
    ASSERT_FALSE(later) << "handed over to another user's process";
    EXPECT_TRUE(later.error().running_copy_unreachable);
    EXPECT_EQ(later.error().text, "nothing was handed over to the running launcher at " + socket_path.string() +
                                      ": another user's process (user 65534) listens there");
}

TEST(SingleInstanceTest, AFirstStartLeavesAnotherUsersListenerAloneAndTakesOverWhenItIsGone) {
    if (!may_become_another_user()) GTEST_SKIP() << another_user_skip;
    TempDir folder;
    const auto socket_path = folder.path() / "MorvaneLauncher.sock";
    ForeignListener foreign(socket_path);
    ASSERT_TRUE(foreign.started());
    Inbox inbox;
    {
        ::testing::internal::CaptureStderr();
        // The lock is free, but a live socket of another user's stands at the socket path.
        auto first = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "", inbox.handler());
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(first && is_listener(*first));
        // The copy runs without listening rather than remove another user's socket.
        EXPECT_FALSE(std::get<std::unique_ptr<InstanceListener>>(*first)->listening());
        EXPECT_EQ(said, "single instance: running without hand-over (a later start cannot reach this copy): "
                        "cannot listen on " + socket_path.string() +
                        ": it is another user's socket, which may be in use, so it stays\n");
    }
    // The socket is left in place, still a socket and still owned by the other user.
    struct stat kept {};
    ASSERT_EQ(::lstat(socket_path.c_str(), &kept), 0) << "another user's socket was removed";
    EXPECT_TRUE(S_ISSOCK(kept.st_mode));
    EXPECT_EQ(kept.st_uid, nobody);
    // Stopping the child ends the listening, so only a dead socket file is left.
    EXPECT_EQ(foreign.stop(), 0u);

    // Nobody listens on it now: the next first start removes it and listens in its place.
    auto next = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "", inbox.handler());
    ASSERT_TRUE(next && is_listener(*next));
    EXPECT_TRUE(std::get<std::unique_ptr<InstanceListener>>(*next)->listening());
}

TEST(SingleInstanceTest, AHandOverFromAnotherUserIsNotTaken) {
    if (!may_become_another_user()) GTEST_SKIP() << another_user_skip;
    TempDir folder;
    const auto socket_path = folder.path() / "MorvaneLauncher.sock";
    Inbox inbox;
    auto first = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "", inbox.handler());
    ASSERT_TRUE(first && is_listener(*first));
    // As if the folder and the socket let everyone in.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    // With the folder and socket open to everyone, only the running copy's own check of the peer's
    // user can turn the child away.
    ASSERT_EQ(::chmod(socket_path.c_str(), 0666), 0);

    // The child's verdict travels through this pipe as one byte: 'a' for acknowledged, 'n' for
    // not, 'x' for could not connect.
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(answer[0]);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket_path.c_str());
        char said = 'x';
        // Drops to nobody before connecting, so the running copy sees a peer of another user.
        if (become_nobody() && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // The running copy may close the connection before the payload is through.
            (void)::send(fd, "from another user", 17, MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            pollfd entry{fd, POLLIN, 0};
            char byte = 0;
            // After shutting its sending side, the child waits up to 10 s for a single byte.
            const bool answered = ::poll(&entry, 1, 10000) == 1 && ::recv(fd, &byte, 1, 0) == 1;
            // Only the exact acknowledgement byte counts as acceptance.
            said = answered && byte == handover_acknowledgement ? 'a' : 'n';
        }
        (void)!::write(answer[1], &said, 1);
        ::_exit(0);
    }
    ::close(answer[1]);
    char said = 0;
    EXPECT_EQ(::read(answer[0], &said, 1), 1);
    ::close(answer[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(said, 'n') << "a: acknowledged; x: could not connect";

    // This user's hand-over still arrives, and is the only one.
    Inbox unused;
    // The running copy still serves this user's start after turning the other user away.
    auto later = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "hello", unused.handler(), 2s);
    ASSERT_TRUE(later && std::holds_alternative<HandedOver>(*later));
    EXPECT_EQ(inbox.wait_for(1), std::vector<std::string>{"hello"});
}

TEST(SingleInstanceTest, APrivateFolderIsTheUsersOwnOrRefused) {
    TempDir base;
    // The folder expected under base: the name, a hyphen and the effective uid.
    const std::string folder = (base.path() / ("MorvaneLauncher-" + std::to_string(::geteuid()))).string();
    // Gives 0 when lstat fails, so a missing path never matches an expected mode.
    const auto mode_of = [](const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : mode_t{0};
    };
    // The call gives the folder's path on success, or an error text.
    auto made = private_guard_folder(base.path().string(), "MorvaneLauncher");
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, folder);
    EXPECT_EQ(mode_of(folder), S_IFDIR | 0700);
    // Opened up since: made private again.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    // A second call finds the folder opened up to 0755 and sets it back to 0700 instead of
    // refusing it.
    ASSERT_TRUE(private_guard_folder(base.path().string(), "MorvaneLauncher"));
    EXPECT_EQ(mode_of(folder), S_IFDIR | 0700);
    // The guard's paths fit in this folder; a folder name of 120 characters fails the same check
    // below.
    EXPECT_TRUE(guard_fits_in(folder, "MorvaneLauncher"));

    // The guard works in it.
    Inbox inbox;
    auto first = InstanceClaim::claim(folder, "MorvaneLauncher", "", inbox.handler());
    ASSERT_TRUE(first && is_listener(*first));
    Inbox unused;
    auto later = InstanceClaim::claim(folder, "MorvaneLauncher", "hello", unused.handler(), 2s);
    ASSERT_TRUE(later && std::holds_alternative<HandedOver>(*later));
    EXPECT_EQ(inbox.wait_for(1), std::vector<std::string>{"hello"});
}

TEST(SingleInstanceTest, APrivateFolderThatIsNotTheUsersOwnIsRefused) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& base, const std::filesystem::path& folder)> make;
        std::string reason;  // after "the folder <folder> is not this user's own: "
        bool needs_another_user = false;
    };
    // A link to a folder of the user's own, a plain file, and a folder handed to another user are
    // each refused, each with its own reason.
    const Case cases[] = {
        {"a link to a folder of the user's",
         [](const auto& base, const auto& folder) {
             std::filesystem::create_directory(base / "elsewhere");
             ::chmod((base / "elsewhere").c_str(), 0700);
             std::filesystem::create_directory_symlink(base / "elsewhere", folder);
         },
         "it is no folder, or a link"},
        {"a file", [](const auto&, const auto& folder) { std::ofstream(folder) << "x"; }, "it is no folder, or a link"},
        {"another user's folder",
         [](const auto&, const auto& folder) {
             std::filesystem::create_directory(folder);
             ::chmod(folder.c_str(), 0700);
             ASSERT_EQ(::chown(folder.c_str(), nobody, nogroup), 0);
         },
         "it belongs to user 65534", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The chown case needs root, so without it that case is passed over instead of failed.
        if (c.needs_another_user && !may_become_another_user()) continue;
        TempDir base;
        const auto folder = base.path() / ("MorvaneLauncher-" + std::to_string(::geteuid()));
        c.make(base.path(), folder);
        auto refused = private_guard_folder(base.path().string(), "MorvaneLauncher");
        // On an unexpected success, the path that was given is printed.
        ASSERT_FALSE(refused) << *refused;
        EXPECT_EQ(refused.error(), "the folder " + folder.string() + " is not this user's own: " + c.reason);
    }

    // Above it, a folder where others may rename what is not theirs; a sticky one, as /tmp is, does not let them.
    TempDir base;
    const std::string folder = (base.path() / ("MorvaneLauncher-" + std::to_string(::geteuid()))).string();
    // At 0777 without the sticky bit, any user may rename what is in base, including the folder.
    ASSERT_EQ(::chmod(base.path().c_str(), 0777), 0);
    auto open_above = private_guard_folder(base.path().string(), "MorvaneLauncher");
    ASSERT_FALSE(open_above);
    EXPECT_EQ(open_above.error(),
              "the folder " + folder + " is not this user's own: " + base.path().string() +
                  " lets other users replace what is in it");
    // 01777 adds the sticky bit, which lets only an entry's owner rename or remove it, so the same
    // check passes.
    ASSERT_EQ(::chmod(base.path().c_str(), 01777), 0);
    EXPECT_TRUE(private_guard_folder(base.path().string(), "MorvaneLauncher"));
}

// CPU time of this process so far, in seconds.
double processor_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // The user and system times, each turned into seconds, are summed below.
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

TEST(SingleInstanceTest, AConnectionThatCannotBeTakenIsTakenLaterWithoutSpinning) {
    TempDir folder;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The running copy lives in a child, which runs out of descriptors on purpose.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        std::atomic<bool> received{false};
        const std::string expected = "late";
        // The child becomes the running copy. Its handler notes whether the payload "late"
        // arrived.
        auto claim = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "",
                                          [&](std::string payload) { received = payload == expected; });
        // Exit codes 10 and 11 mark failures to set the child up, apart from 12 and 13 below.
        if (!claim || !is_listener(*claim)) ::_exit(10);
        rlimit limits{};
        ::getrlimit(RLIMIT_NOFILE, &limits);
        const rlimit normal = limits;
        // dup gives the lowest free descriptor number. Closing it again and setting the soft limit
        // to that number leaves no descriptor free to open, so the listener cannot accept.
        const int lowest_free = ::dup(0);
        ::close(lowest_free);
        limits.rlim_cur = static_cast<rlim_t>(lowest_free);
        // The readiness byte goes out only once the limit is in force, so the parent connects
        // while accepting is impossible.
        if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) ::_exit(11);
        (void)!::write(ready[1], "r", 1);

        // A connection waits that cannot be taken for a second: the listener must not spin on it.
        const double before = processor_seconds();
        // For one second, the pending connection cannot be accepted.
        std::this_thread::sleep_for(1s);
        // More than 0.3 s of processor time spent in that second means the listener retried
        // without waiting.
        const double spent = processor_seconds() - before;
        ::setrlimit(RLIMIT_NOFILE, &normal);
        // With the limit restored, the child waits up to 5 s (100 times 50 ms) for the payload.
        for (int i = 0; i < 100 && !received; ++i) std::this_thread::sleep_for(50ms);
        ::_exit(spent > 0.3 ? 12 : received ? 0 : 13);
    }
    ::close(ready[1]);
    char byte;
    // Blocks until the child has its listener and its lowered limit in place.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child could not start its listener";
    ::close(ready[0]);
    ::testing::internal::CaptureStderr();  // the child's note of the failed accept
    Inbox unused;
    // The 10 s bound covers the child's second of refusal and the later accept.
    auto later = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "late", unused.handler(), 10s);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(later) << later.error().text;
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*later));
    ASSERT_TRUE(WIFEXITED(status));
    // The child's exit code tells which check failed.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "12: it spun; 13: the connection was never taken";
}

TEST(SingleInstanceTest, RefusesFoldersItCannotUse) {
    TempDir folder;
    Inbox inbox;
    // A folder that does not exist is a plain failure, not an unreachable copy.
    auto missing = InstanceClaim::claim((folder.path() / "missing").string(), "MorvaneLauncher", "", inbox.handler());
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().running_copy_unreachable);

    // With 120 letters added, the socket path exceeds the fixed size of a Unix socket address, so
    // the claim refuses the folder.
    const std::string deep = (folder.path() / std::string(120, 'd')).string();
    auto too_long = InstanceClaim::claim(deep, "MorvaneLauncher", "", inbox.handler());
    ASSERT_FALSE(too_long);
    EXPECT_NE(too_long.error().text.find("too long"), std::string::npos);
    EXPECT_FALSE(guard_fits_in(deep, "MorvaneLauncher"));
    // The temp folder itself leaves room for both paths.
    EXPECT_TRUE(guard_fits_in(folder.path().string(), "MorvaneLauncher"));
}

}  // namespace
}  // namespace morvane::platform
