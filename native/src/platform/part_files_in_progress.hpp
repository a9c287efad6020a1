#pragma once
// The part files this process is writing, as both platforms' output files note them, so that the
// end of the run can remove those still being written and no new one begins after it. Each step
// runs under one lock: the end comes wholly before or wholly after a part file's creation and its
// rename, never in between.
#include <functional>
#include <string>

namespace morvane::platform {

class PartFilesInProgress {
public:
    enum class Start { made, not_made, writing_ended };

    // Runs `make`, which tries to create the part file at `path`, and notes the path when it did;
    // nothing runs once writing has ended.
    static Start start(const std::string& path, const std::function<bool()>& make);

    // Runs `settle`, which renames the part file at `path` or removes it, and forgets the path.
    // False, with nothing run, when the path is not noted: the end has removed the file.
    static bool settle(const std::string& path, const std::function<void()>& settle);

    // Ends writing for good, at once, from any thread: every noted part file goes to `remove`, and
    // none starts after this. Nobody is waited for: a writer's later steps come to nothing.
    static void end(const std::function<void(const std::string&)>& remove);
};

}  // namespace morvane::platform
