#include "platform/process.hpp"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <limits>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <system_error>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/posix/environment_posix.hpp"
#include "platform/posix/file_descriptor.hpp"
#include "platform/system_error.hpp"

namespace morvane::platform {

namespace {

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::expected<void, std::string> check_request(const SpawnRequest& request) {
    if (holds_nul(request.program) || holds_nul(request.working_folder)) {
        return std::unexpected(std::string(nul_byte_text));
    }
    for (const std::string& arg : request.args) {
        if (holds_nul(arg)) return std::unexpected(std::string(nul_byte_text));
    }
    for (const auto& [name, value] : request.extra_environment) {
        if (auto checked = check_variable(name, value); !checked) return checked;
    }
    return {};
}

// Owns the spawn's file actions and attributes for the length of one start.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

// ---- ChildProcess -----------------------------------------------------------------------------

void ChildProcess::close_output() {
    stdout_pipe_.close();
    stderr_pipe_.close();
}

void ChildProcess::read_output(const std::function<void(OutputStream, std::string_view)>& on_bytes) {
    char buffer[64 * 1024];
    while (stdout_pipe_ || stderr_pipe_) {
        pollfd fds[2];
        nfds_t count = 0;
        FileHandle* owners[2];
        OutputStream streams[2];
        if (stdout_pipe_) {
            fds[count] = {as_fd(stdout_pipe_), POLLIN, 0};
            owners[count] = &stdout_pipe_;
            streams[count++] = OutputStream::Stdout;
        }
        if (stderr_pipe_) {
            fds[count] = {as_fd(stderr_pipe_), POLLIN, 0};
            owners[count] = &stderr_pipe_;
            streams[count++] = OutputStream::Stderr;
        }
        // Blocks until a stream has bytes or has ended: no time-out, so no polling loop.
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            // poll itself failing leaves no way to wait on both; end the streams rather than spin.
            close_output();
            return;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                on_bytes(streams[i], std::string_view(buffer, static_cast<std::size_t>(n)));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // End of the stream, or a pipe that cannot be read any more.
                owners[i]->close();
            }
        }
    }
}

std::expected<void, std::string> ChildProcess::wait() {
    if (waited_) return {};
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        waited_ = true;
        return std::unexpected(system_error_text(error));
    }
    waited_ = true;
    return {};
}

void ChildProcess::release(std::function<void()> on_exit) {
    close_output();
    if (waited_ || pid_ < 0) {
        if (on_exit && pid_ >= 0) on_exit();
        return;
    }
    waited_ = true;
    // The child keeps running; a thread blocked on it reaps it so that it leaves no zombie.
    try {
        std::thread([pid = pid_, on_exit = std::move(on_exit)] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (on_exit) on_exit();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child still runs and is reaped when the launcher ends.
    }
}

// ---- starting ---------------------------------------------------------------------------------

std::expected<ChildProcess, std::string> spawn_process(const SpawnRequest& request) {
    if (auto checked = check_request(request); !checked) return std::unexpected(checked.error());

    std::vector<std::string> argv_texts;
    argv_texts.reserve(request.args.size() + 1);
    argv_texts.push_back(request.program);
    argv_texts.insert(argv_texts.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv = pointers_to(argv_texts);
    std::vector<std::string> env_texts = environment_for_child(request.extra_environment);
    std::vector<char*> envp = pointers_to(env_texts);

    // Close-on-exec from birth, so a start on another thread never inherits these ends.
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) < 0) return std::unexpected(system_error_text(errno));
    FileHandle out_read{out_pipe[0]};
    FileHandle out_write{out_pipe[1]};
    if (::pipe2(err_pipe, O_CLOEXEC) < 0) return std::unexpected(system_error_text(errno));
    FileHandle err_read{err_pipe[0]};
    FileHandle err_write{err_pipe[1]};

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, as_fd(out_write), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, as_fd(err_write), STDERR_FILENO);
    if (request.input == ChildInput::Closed) {
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Whatever else the launcher has open (the toolkit's descriptors) stays with the launcher.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
#endif
    if (!request.working_folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&setup.actions, request.working_folder.c_str());
    }
    // The child starts with no blocked signals and with SIGPIPE at its default, whatever the
    // launcher's threads have set.
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attributes, &empty_mask);
    posix_spawnattr_setsigdefault(&setup.attributes, &default_signals);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // glibc reports a failed exec or chdir of the child here, synchronously.
    const int error =
        request.search_path
            ? ::posix_spawnp(&pid, request.program.c_str(), &setup.actions, &setup.attributes,
                             argv.data(), envp.data())
            : ::posix_spawn(&pid, request.program.c_str(), &setup.actions, &setup.attributes,
                            argv.data(), envp.data());
    out_write.close();
    err_write.close();
    if (error != 0) return std::unexpected(system_error_text(error));
    // On this platform the process is its id alone.
    return ChildProcess(FileHandle(), pid, std::move(out_read), std::move(err_read));
}

// ---- the process table ------------------------------------------------------------------------

namespace {

bool names_a_process(const char* name) {
    if (*name == '\0') return false;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') return false;
    }
    return true;
}

// A file of the kernel's, read whole; nothing when it cannot be opened or read (the process has
// gone).
std::optional<std::string> read_kernel_file(const std::string& path) {
    const FileHandle file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
    if (!file) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(as_fd(file), buffer, sizeof buffer);
        if (n == 0) return text;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// The target of a symbolic link, whatever its length; empty when it cannot be read.
std::string link_target(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return {};
        // A target that fills the buffer may have been cut: read it again with more room.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace

std::expected<std::vector<ProcessTableEntry>, std::string> read_process_table() {
    const std::unique_ptr<DIR, int (*)(DIR*)> processes(::opendir("/proc"), ::closedir);
    if (!processes) return std::unexpected(system_error_text(errno));
    std::vector<ProcessTableEntry> table;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(processes.get());
        if (!entry) {
            if (errno != 0) return std::unexpected(system_error_text(errno));
            return table;
        }
        if (!names_a_process(entry->d_name)) continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        auto status = read_kernel_file(folder + "/stat");
        if (!status) continue;
        table.push_back({std::move(*status), link_target(folder + "/exe")});
    }
}

bool process_is_running(std::uint32_t process_id) {
    // Beyond pid_t the id would name a process group, or this one's, to kill().
    if (process_id == 0 || process_id > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return false;
    // Signal 0 is only asked about, never sent. Another user's process answers "not permitted".
    if (::kill(static_cast<pid_t>(process_id), 0) == 0) return true;
    return errno != ESRCH;
}

}  // namespace morvane::platform
