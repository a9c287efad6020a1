#pragma once
// The task runtime that command handlers run on. A task starts at once on a thread that no other
// running task shares, so a body that blocks for hours (a running game) never keeps another call
// from being served. Threads are reused: starting one costs more than a short body (a digest of a
// small file), and the page makes thousands of such calls one after another.
#include <functional>

namespace morvane {

// Starts the task and returns at once; nobody waits for it. Throws std::system_error when no
// thread can be had for it.
void spawn_task(std::function<void()> task);

}  // namespace morvane
