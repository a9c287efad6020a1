#include "platform/single_instance.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
    InstanceListener::PayloadHandler handler() {
        return [this](std::string payload) {
            std::lock_guard lock(mutex_);
            payloads_.push_back(std::move(payload));
            changed_.notify_all();
        };
    }
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return payloads_.size() >= count; });
        return payloads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> payloads_;
};

bool is_listener(const ClaimOutcome& outcome) {
    return std::holds_alternative<std::unique_ptr<InstanceListener>>(outcome);
}

TEST(SingleInstanceTest, TheFirstListensAndLaterStartsHandOver) {
    TempDir folder;
    Inbox inbox;
    auto first = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "first", inbox.handler());
    ASSERT_TRUE(first) << first.error().text;
    ASSERT_TRUE(is_listener(*first));

    const std::vector<std::string> payloads{R"({"args":["a"],"cwd":"/"})", std::string(100000, 'x'), ""};
    for (const auto& payload : payloads) {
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
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket_path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(std::filesystem::exists(socket_path));
    Inbox inbox;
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
        auto first = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "", inbox.handler());
        ASSERT_TRUE(first && is_listener(*first));
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "MorvaneLauncher.sock"));
    auto next = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "", inbox.handler());
    ASSERT_TRUE(next && is_listener(*next));
}

TEST(SingleInstanceTest, ACopyThatHoldsTheGuardButNeverAnswersIsReportedNotJoined) {
    TempDir folder;
    const auto lock_path = folder.path() / "MorvaneLauncher.lock";
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    Inbox inbox;
    auto claim = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "x", inbox.handler(), 200ms);
    ::close(lock);
    ASSERT_FALSE(claim);
    EXPECT_TRUE(claim.error().running_copy_unreachable);
    EXPECT_NE(claim.error().text.find("cannot reach the running launcher"), std::string::npos);
}

TEST(SingleInstanceTest, StartsAtOnceMakeExactlyOneRunningCopy) {
    TempDir folder;
    Inbox inbox;
    constexpr int starts = 8;
    std::vector<std::optional<std::expected<ClaimOutcome, ClaimError>>> outcomes(starts);
    std::vector<std::thread> threads;
    for (int i = 0; i < starts; ++i) {
        threads.emplace_back([&, i] {
            outcomes[i] = InstanceClaim::claim(folder.path(), "MorvaneLauncher", std::to_string(i), inbox.handler());
        });
    }
    for (auto& t : threads) t.join();
    int running = 0;
    for (const auto& outcome : outcomes) {
        ASSERT_TRUE(*outcome) << outcome->error().text;
        running += is_listener(**outcome);
    }
    EXPECT_EQ(running, 1);
    EXPECT_EQ(inbox.wait_for(starts - 1).size(), static_cast<std::size_t>(starts - 1));
}

// A connection to the running copy's socket that sends nothing.
int silent_connection(const std::filesystem::path& socket_path) {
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
    for (int i = 0; i < 8; ++i) silent.push_back(silent_connection(folder.path() / "MorvaneLauncher.sock"));

    // Served one after another, eight silent peers would hold a later start for 40 s.
    Inbox unused;
    auto later = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "hello", unused.handler(), 2s);
    ASSERT_TRUE(later) << later.error().text;
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*later));
    EXPECT_EQ(inbox.wait_for(1), std::vector<std::string>{"hello"});

    // Each silent peer is let go once its time is up: the running copy closes the connection.
    for (int fd : silent) {
        pollfd entry{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(handover_patience + 5s).count())), 1);
        char byte;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
        ::close(fd);
    }
    EXPECT_EQ(inbox.wait_for(1).size(), 1u) << "a silent connection is no hand-over";
}

TEST(SingleInstanceTest, AFolderWhereTheSocketGoesIsMovedAsideAndTheLockKept) {
    TempDir folder;
    const auto socket_path = folder.path() / "MorvaneLauncher.sock";
    folder.write("MorvaneLauncher.sock/kept.txt", "the user's");
    Inbox inbox;
    ::testing::internal::CaptureStderr();
    auto first = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "", inbox.handler());
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(first && is_listener(*first));
    EXPECT_TRUE(std::get<std::unique_ptr<InstanceListener>>(*first)->listening());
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
    std::filesystem::create_directory(socket_path);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", socket_path.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "skipped: cannot mount a tmpfs here: " << std::strerror(errno);
    Inbox inbox;
    {
        ::testing::internal::CaptureStderr();
        auto first = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "", inbox.handler());
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(first && is_listener(*first));
        EXPECT_FALSE(std::get<std::unique_ptr<InstanceListener>>(*first)->listening());
        EXPECT_TRUE(said.starts_with("single instance: running without hand-over")) << said;

        // The lock is still held: a later start finds a running copy, and does not run beside it.
        Inbox unused;
        auto later = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "x", unused.handler(), 300ms);
        ASSERT_FALSE(later);
        EXPECT_TRUE(later.error().running_copy_unreachable);
    }
    EXPECT_TRUE(std::filesystem::is_directory(socket_path)) << "the obstacle is not the copy's to remove";
    ::umount2(socket_path.c_str(), MNT_DETACH);
}

// CPU time of this process so far, in seconds.
double processor_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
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
        auto claim = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "",
                                          [&](std::string payload) { received = payload == expected; });
        if (!claim || !is_listener(*claim)) ::_exit(10);
        rlimit limits{};
        ::getrlimit(RLIMIT_NOFILE, &limits);
        const rlimit normal = limits;
        const int lowest_free = ::dup(0);
        ::close(lowest_free);
        limits.rlim_cur = static_cast<rlim_t>(lowest_free);
        if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) ::_exit(11);
        (void)!::write(ready[1], "r", 1);

        // A connection waits that cannot be taken for a second: the listener must not spin on it.
        const double before = processor_seconds();
        std::this_thread::sleep_for(1s);
        const double spent = processor_seconds() - before;
        ::setrlimit(RLIMIT_NOFILE, &normal);
        for (int i = 0; i < 100 && !received; ++i) std::this_thread::sleep_for(50ms);
        ::_exit(spent > 0.3 ? 12 : received ? 0 : 13);
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child could not start its listener";
    ::close(ready[0]);
    ::testing::internal::CaptureStderr();  // the child's note of the failed accept
    Inbox unused;
    auto later = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "late", unused.handler(), 10s);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(later) << later.error().text;
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*later));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "12: it spun; 13: the connection was never taken";
}

TEST(SingleInstanceTest, RefusesFoldersItCannotUse) {
    TempDir folder;
    Inbox inbox;
    auto missing = InstanceClaim::claim((folder.path() / "missing").string(), "MorvaneLauncher", "", inbox.handler());
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().running_copy_unreachable);

    const std::string deep = (folder.path() / std::string(120, 'd')).string();
    auto too_long = InstanceClaim::claim(deep, "MorvaneLauncher", "", inbox.handler());
    ASSERT_FALSE(too_long);
    EXPECT_NE(too_long.error().text.find("too long"), std::string::npos);
}

}  // namespace
}  // namespace morvane::platform
