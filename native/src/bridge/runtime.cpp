#include "bridge/runtime.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>

namespace morvane {

namespace {

// Finished threads wait here for the next task. A task goes to a waiting thread when there is one
// and to a new thread otherwise; it is never queued behind a running task. Beyond
// `max_waiting_threads` a finished thread ends.
//
// The page makes its calls one after another (a digest per file of a check), the next one a round
// trip after the last answer. So one finished thread stays awake for `linger_after_task`, yielding
// the processor, and takes a task that comes in that time at once: waking a sleeping thread costs
// more than a short body. After that it sleeps like the others, without a time-out, so waiting
// threads cost no processor time while nothing happens (a game running for hours).
class TaskThreads {
public:
    static constexpr std::size_t max_waiting_threads = 4;
    static constexpr std::chrono::microseconds linger_after_task{1000};

    void start(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            // Every handed-over task has a waiting thread of its own that has not yet taken it.
            if (waiting_ > handed_over_.size()) {
                handed_over_.push_back(std::move(task));
                handed_over_count_.store(handed_over_.size(), std::memory_order_release);
                // The lingering thread takes the first task itself.
                if (handed_over_.size() > lingering_) task_ready_.notify_one();
                return;
            }
        }
        std::thread([this, task = std::move(task)]() mutable { serve(std::move(task)); }).detach();
    }

private:
    void serve(std::function<void()> task) {
        for (;;) {
            run(task);
            task = nullptr;  // its captures go now, not when the next task comes
            std::unique_lock lock(mutex_);
            if (waiting_ >= max_waiting_threads) return;
            ++waiting_;
            if (lingering_ == 0 && handed_over_.empty()) {
                ++lingering_;
                lock.unlock();
                linger();
                lock.lock();
                --lingering_;
            }
            task_ready_.wait(lock, [&] { return !handed_over_.empty(); });
            --waiting_;
            task = std::move(handed_over_.front());
            handed_over_.pop_front();
            handed_over_count_.store(handed_over_.size(), std::memory_order_release);
        }
    }

    // Returns when a task has been handed over or the time is up.
    void linger() const {
        const auto until = std::chrono::steady_clock::now() + linger_after_task;
        while (handed_over_count_.load(std::memory_order_acquire) == 0 &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
    }

    static void run(const std::function<void()>& task) {
        // A task reports its failures through its reply; anything thrown past it must not end the
        // program.
        try {
            task();
        } catch (const std::exception& e) {
            std::cerr << "task failed: " << e.what() << '\n';
        } catch (...) {
            std::cerr << "task failed\n";
        }
    }

    std::mutex mutex_;
    std::condition_variable task_ready_;
    std::deque<std::function<void()>> handed_over_;
    std::atomic<std::size_t> handed_over_count_{0};  // handed_over_.size(), read without the lock
    std::size_t waiting_ = 0;
    std::size_t lingering_ = 0;  // 0 or 1
};

// Never destroyed: detached threads may still use it while the program ends.
TaskThreads& task_threads() {
    static auto* threads = new TaskThreads;
    return *threads;
}

}  // namespace

void spawn_task(std::function<void()> task) { task_threads().start(std::move(task)); }

}  // namespace morvane
