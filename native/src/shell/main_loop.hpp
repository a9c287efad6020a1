#pragma once
// The one door from any thread into the event loop on the main thread.
#include <functional>

namespace morvane::shell {

// Queues the work for the event loop and returns at once; it runs after the current event, never
// inside the caller. Work posted after the loop has ended is dropped.
void post_to_main_loop(std::function<void()> work);

// Whether the caller is the event loop's own thread (while the loop runs).
bool on_main_loop_thread();

}  // namespace morvane::shell
