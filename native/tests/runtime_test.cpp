#include "bridge/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <time.h>
#include <vector>

namespace morvane {
namespace {

using namespace std::chrono_literals;

// Counts tasks that have entered, and holds them until released.
class Gate {
public:
    void enter_and_hold() {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    bool wait_entered(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return entered_ >= count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

// Tells threads apart: a thread's id may be given again to a thread started after it ended.
int thread_serial() {
    static std::atomic<int> next{1};
    thread_local const int serial = next++;
    return serial;
}

// Runs one task and waits for it; gives the serial of the thread that ran it.
int run_and_wait(std::function<void()> work = [] {}) {
    std::mutex mutex;
    std::condition_variable done_changed;
    std::optional<int> ran_on;
    spawn_task([&, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            std::lock_guard lock(mutex);
            ran_on = thread_serial();
            done_changed.notify_all();
            throw;
        }
        std::lock_guard lock(mutex);
        ran_on = thread_serial();
        done_changed.notify_all();
    });
    std::unique_lock lock(mutex);
    EXPECT_TRUE(done_changed.wait_for(lock, 10s, [&] { return ran_on.has_value(); }));
    return ran_on.value_or(0);
}

TEST(SpawnTaskTest, TasksOneAfterAnotherReuseTheirThreads) {
    std::set<int> threads;
    constexpr int tasks = 20;
    for (int i = 0; i < tasks; ++i) {
        threads.insert(run_and_wait());
        // Time for the finished thread to start waiting for the next task.
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_LT(threads.size(), tasks / 2) << "a thread per task";
}

TEST(SpawnTaskTest, TasksHeldAtOnceEachRunOnAThreadOfTheirOwn) {
    // More tasks than threads kept waiting, twice: the second round finds waiting threads and
    // must still start new ones for the rest.
    for (int round = 0; round < 2; ++round) {
        constexpr int tasks = 12;
        auto gate = std::make_shared<Gate>();
        for (int i = 0; i < tasks; ++i) spawn_task([gate] { gate->enter_and_hold(); });
        EXPECT_TRUE(gate->wait_entered(tasks)) << "a task waits behind a running one, round " << round;
        gate->open();
        std::this_thread::sleep_for(20ms);
    }
}

TEST(SpawnTaskTest, TasksStartedFromSeveralThreadsWhileOthersFinishAllRun) {
    // Tasks come while finished threads linger, fall asleep or end: none may be left waiting.
    constexpr int starters = 4;
    constexpr int tasks_each = 300;
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int s = 0; s < starters; ++s) {
        threads.emplace_back([&, s] {
            for (int i = 0; i < tasks_each; ++i) {
                spawn_task([&] { done.fetch_add(1); });
                if ((i + s) % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300 * (s + 1)));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (done.load() < starters * tasks_each && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(done.load(), starters * tasks_each);
}

TEST(SpawnTaskTest, FinishedThreadsSoonWaitWithoutProcessorTime) {
    for (int i = 0; i < 20; ++i) run_and_wait();
    std::this_thread::sleep_for(50ms);
    const auto used = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    const auto before = used();
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(used() - before, 30ms) << "a waiting thread keeps running";
}

TEST(SpawnTaskTest, AThrowingTaskDoesNotEndTheProgram) {
    EXPECT_NE(run_and_wait([] { throw std::runtime_error("boom"); }), 0);
    std::this_thread::sleep_for(2ms);
    EXPECT_NE(run_and_wait(), 0) << "no task runs after the failure";
}

}  // namespace
}  // namespace morvane
