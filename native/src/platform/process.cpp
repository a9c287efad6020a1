#include "platform/process.hpp"

#include <utility>

namespace morvane::platform {

// A child's handles are held the same way on every platform; reading, waiting and letting go differ.

ChildProcess::ChildProcess(FileHandle process, int pid, FileHandle stdout_pipe, FileHandle stderr_pipe)
    : process_(std::move(process)), pid_(pid), stdout_pipe_(std::move(stdout_pipe)),
      stderr_pipe_(std::move(stderr_pipe)) {}

// The one moved from counts as waited for: dropping it does nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::move(other.process_)),
      pid_(std::exchange(other.pid_, -1)),
      stdout_pipe_(std::move(other.stdout_pipe_)),
      stderr_pipe_(std::move(other.stderr_pipe_)),
      waited_(std::exchange(other.waited_, true)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        process_ = std::move(other.process_);
        pid_ = std::exchange(other.pid_, -1);
        stdout_pipe_ = std::move(other.stdout_pipe_);
        stderr_pipe_ = std::move(other.stderr_pipe_);
        waited_ = std::exchange(other.waited_, true);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

// The same on every platform: only starting the process differs, and spawn_process hides that.
std::expected<CapturedOutput, std::string> run_and_capture(std::string_view program,
                                                           const std::vector<std::string>& args) {
    SpawnRequest request;
    request.program = std::string(program);
    request.search_path = true;
    request.args = args;
    request.input = ChildInput::Closed;
    auto child = spawn_process(request);
    if (!child) return std::unexpected(child.error());
    CapturedOutput captured;
    child->read_output([&](OutputStream stream, std::string_view bytes) {
        (stream == OutputStream::Stdout ? captured.out : captured.err).append(bytes);
    });
    // The status is not used; a failed wait changes nothing about what was captured.
    (void)child->wait();
    return captured;
}

}  // namespace morvane::platform
