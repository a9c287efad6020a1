/*
 * Runs InstanceClaim::claim against a scratch folder to check the single-instance handshake. The
 * first claim on a folder and name gets a listener. Each later claim hands its payload to that
 * listener and comes back as HandedOver. Payloads arrive on the listener's own thread, so the
 * Inbox collects them under a mutex and lets a test wait for a count. Other tests cover the socket
 * and lock files in the folder: a leftover socket, the listener's destruction, a lock held by a
 * copy that never answers, simultaneous starts, and unusable folders.
 */
#include "shell/gtk/single_instance.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "temp_dir.hpp"

namespace morvane::shell {
namespace {

using namespace std::chrono_literals;
using morvane::testing::TempDir;

// Collects the hand-overs that a running copy receives on its listener thread.
class Inbox {
public:
    // The handler captures this, so the Inbox must outlive every claim that was given the handler.
    // Each payload is appended and all waiters are woken.
    InstanceListener::PayloadHandler handler() {
        return [this](std::string payload) {
            std::lock_guard lock(mutex_);
            payloads_.push_back(std::move(payload));
            changed_.notify_all();
        };
    }
    // Waits until at least count payloads have come or ten seconds pass, then returns a copy. The
    // copy may be shorter than count, so callers check the size themselves.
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

// A claim that holds a listener has become the running copy; any other outcome handed its payload
// over.
bool is_listener(const ClaimOutcome& outcome) {
    return std::holds_alternative<std::unique_ptr<InstanceListener>>(outcome);
}

TEST(SingleInstanceTest, TheFirstListensAndLaterStartsHandOver) {
    TempDir folder;
    Inbox inbox;
    auto first = InstanceClaim::claim(folder.path(), "MorvaneLauncher", "first", inbox.handler());
    ASSERT_TRUE(first) << first.error().text;
    ASSERT_TRUE(is_listener(*first));

    // The payloads cover JSON text, 100000 bytes, and an empty string, which must still arrive as
    // its own empty payload. The checks below expect them in sending order.
    const std::vector<std::string> payloads{R"({"args":["a"],"cwd":"/"})", std::string(100000, 'x'), ""};
    for (const auto& payload : payloads) {
        // A later claim still has to be given a handler, though this one is never checked.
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

// Binding and then closing leaves the socket file on disk with no listener and no lock holder. The
// claim must replace it rather than treat it as a running copy, as the later hand-over of "hello"
// shows.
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

// The listener is destroyed at the end of this scope, which removes the socket file, so the next
// claim listens again.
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

// Holding the flock stands in for a running copy that has no socket. The 200ms limit bounds how
// long the claim tries to reach it. The lock is released only after the claim has returned.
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

// Eight threads claim at once through one inbox. Exactly one must become the listener, and all
// seven other payloads must arrive.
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

TEST(SingleInstanceTest, RefusesFoldersItCannotUse) {
    TempDir folder;
    Inbox inbox;
    auto missing = InstanceClaim::claim((folder.path() / "missing").string(), "MorvaneLauncher", "", inbox.handler());
    ASSERT_FALSE(missing);
    // A missing folder is not flagged as an unreachable copy, so callers can tell the two failures
    // apart.
    EXPECT_FALSE(missing.error().running_copy_unreachable);

    // A 120-character folder name pushes the socket path past the fixed size of sockaddr_un's
    // sun_path, so the claim fails with a "too long" text.
    const std::string deep = (folder.path() / std::string(120, 'd')).string();
    auto too_long = InstanceClaim::claim(deep, "MorvaneLauncher", "", inbox.handler());
    ASSERT_FALSE(too_long);
    EXPECT_NE(too_long.error().text.find("too long"), std::string::npos);
}

}  // namespace
}  // namespace morvane::shell
