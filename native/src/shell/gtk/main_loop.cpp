#include "shell/main_loop.hpp"

#include <exception>
#include <glib.h>
#include <iostream>

namespace morvane::shell {

namespace {

gboolean run_posted(gpointer data) {
    auto* work = static_cast<std::function<void()>*>(data);
    // Nothing thrown by window work may unwind through the toolkit's C frames.
    try {
        (*work)();
    } catch (const std::exception& e) {
        std::cerr << "event loop: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "event loop: unknown failure\n";
    }
    return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main_loop(std::function<void()> work) {
    // An idle source on the default context: safe from any thread, and always deferred.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)),
                    drop_posted);
}

bool on_main_loop_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace morvane::shell
