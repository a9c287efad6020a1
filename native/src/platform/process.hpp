#pragma once
// Child processes by this platform's means: started directly (never through a shell), with their
// output on pipes, waited for by blocking, with the environment of platform/environment.hpp.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/environment.hpp"
#include "platform/file_handle.hpp"

namespace morvane::platform {

enum class ChildInput { Inherit, Closed };
enum class OutputStream { Stdout, Stderr };

struct SpawnRequest {
    // A path; with search_path a bare name is looked up in PATH.
    std::string program;
    bool search_path = false;
    // The items after the program name.
    std::vector<std::string> args;
    // Empty: the launcher's own working folder.
    std::string working_folder;
    // Set for the child alone, on top of the launcher's environment at the moment of the start
    // (less what the launcher set for itself alone).
    std::vector<std::pair<std::string, std::string>> extra_environment;
    ChildInput input = ChildInput::Inherit;
};

// A started child with the reading ends of its standard output and standard error. Dropping it
// closes those ends and never stops the child; a child nobody waited for is reaped in the
// background once it ends. `process` is none where the id alone names the process.
class ChildProcess {
public:
    ChildProcess(FileHandle process, int pid, FileHandle stdout_pipe, FileHandle stderr_pipe);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    int id() const { return pid_; }

    // Reads both output streams at the same time until each has ended (every writer closed it),
    // handing over the bytes as they come, one piece at a time. Blocks without using the
    // processor meanwhile.
    void read_output(const std::function<void(OutputStream, std::string_view)>& on_bytes);

    // Blocks until the child has ended; its exit status is not kept.
    std::expected<void, std::string> wait();

    // Lets the child run on unwatched; `on_exit` runs on a background thread once it has ended.
    void release(std::function<void()> on_exit = {});

private:
    void close_output();

    FileHandle process_;
    int pid_;
    FileHandle stdout_pipe_;
    FileHandle stderr_pipe_;
    bool waited_ = false;
};

// Starts the program. A start that fails (missing program, no permission, a missing working
// folder, a NUL character in any text) is reported here with the system's description.
std::expected<ChildProcess, std::string> spawn_process(const SpawnRequest& request);

struct CapturedOutput {
    std::string out;
    std::string err;
};

// Runs a program found in PATH with its input closed, collecting both output streams to the end.
std::expected<CapturedOutput, std::string> run_and_capture(std::string_view program,
                                                           const std::vector<std::string>& args);

// A system command whose standard output names the running processes of an image name among
// other text (tasklist with its image-name filter), run without a shell.
struct ProcessListCommand {
    std::string program;
    std::vector<std::string> args;
};

// One process of the kernel's process table, as the kernel tells it.
struct ProcessTableEntry {
    // The process's status line (/proc/PID/stat): its id, its name in parentheses (the name may
    // hold blanks and parentheses itself), its state letter, then numbers.
    std::string status;
    // The path of its executable; empty where the system does not tell it (another user's
    // process, a kernel thread, a process that has exited).
    std::string executable;
};

#ifdef _WIN32
// The command that lists the processes of the given image name.
ProcessListCommand process_list_command(std::string_view image_name);
#else
// Every process that runs, read from the kernel directly (no command's columns to split, no
// name cut short); a process that ends while the table is read is left out. Fails with the
// system's description when the table cannot be read at all.
std::expected<std::vector<ProcessTableEntry>, std::string> read_process_table();
#endif

// Whether a process of that id runs now, whoever's it is; false for an id no process can have.
// A process the launcher may not look at counts as running, as does one that has ended but whose
// parent has not yet collected it.
bool process_is_running(std::uint32_t process_id);

}  // namespace morvane::platform
