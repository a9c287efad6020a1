#pragma once
// The task runtime that command handlers run on. Every task gets a thread of its own, so a body
// that blocks for hours (a running game) never keeps another call from being served.
#include <functional>

namespace morvane {

// Starts the task and returns at once; nobody waits for it.
void spawn_task(std::function<void()> task);

}  // namespace morvane
