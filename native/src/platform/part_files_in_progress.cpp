/*
 * Keeps one process-wide set of part file paths and an ended flag under one mutex: start notes a
 * path once its file is made, settle forgets it after its rename or removal, and end sets the flag
 * and passes every path still noted to the caller's removal.
 */
#include "platform/part_files_in_progress.hpp"

#include <mutex>
#include <set>

namespace morvane::platform {

namespace {

struct Noted {
    std::mutex mutex;
    std::set<std::string> paths;
    bool ended = false;
};

// Never destroyed: a worker thread may still be writing while the program's statics go.
Noted& noted() {
    static auto* state = new Noted;
    return *state;
}

}  // namespace

PartFilesInProgress::Start PartFilesInProgress::start(const std::string& path, const std::function<bool()>& make) {
    Noted& state = noted();
    const std::lock_guard lock(state.mutex);
    if (state.ended) return Start::writing_ended;
    // make runs while the lock is held, so end cannot come between the file's creation and the
    // noting of its path.
    if (!make()) return Start::not_made;
    state.paths.insert(path);
    return Start::made;
}

bool PartFilesInProgress::settle(const std::string& path, const std::function<void()>& settle) {
    Noted& state = noted();
    const std::lock_guard lock(state.mutex);
    const auto found = state.paths.find(path);
    if (found == state.paths.end()) return false;
    // The callback runs before the path is erased and still under the lock, so end cannot remove a
    // file that is being renamed.
    settle();
    state.paths.erase(found);
    return true;
}

void PartFilesInProgress::end(const std::function<void(const std::string&)>& remove) {
    Noted& state = noted();
    const std::lock_guard lock(state.mutex);
    state.ended = true;
    for (const std::string& path : state.paths) remove(path);
    state.paths.clear();
}

}  // namespace morvane::platform
