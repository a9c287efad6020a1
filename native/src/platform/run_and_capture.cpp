#include "platform/process.hpp"

namespace morvane::platform {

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
