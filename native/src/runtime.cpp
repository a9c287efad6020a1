#include "runtime.hpp"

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
// and to a new thread otherwise; it is never queued behind a running task. Waiting threads wait
// without a time-out, so they cost no processor time while nothing happens (a game running for
// hours); beyond `max_waiting_threads` a finished thread ends.
class TaskThreads {
public:
    static constexpr std::size_t max_waiting_threads = 4;

    void start(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            // Every handed-over task has a waiting thread of its own that has not yet taken it.
            if (waiting_ > handed_over_.size()) {
                handed_over_.push_back(std::move(task));
                task_ready_.notify_one();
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
            task_ready_.wait(lock, [&] { return !handed_over_.empty(); });
            --waiting_;
            task = std::move(handed_over_.front());
            handed_over_.pop_front();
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
    std::size_t waiting_ = 0;
};

// Never destroyed: detached threads may still use it while the program ends.
TaskThreads& task_threads() {
    static auto* threads = new TaskThreads;
    return *threads;
}

}  // namespace

void spawn_task(std::function<void()> task) { task_threads().start(std::move(task)); }

}  // namespace morvane
