#include "runtime.hpp"

#include <exception>
#include <iostream>
#include <thread>

namespace morvane {

void spawn_task(std::function<void()> task) {
    std::thread([task = std::move(task)] {
        // A task reports its failures through its reply; anything thrown past it must not end the
        // program.
        try {
            task();
        } catch (const std::exception& e) {
            std::cerr << "task failed: " << e.what() << '\n';
        } catch (...) {
            std::cerr << "task failed\n";
        }
    }).detach();
}

}  // namespace morvane
