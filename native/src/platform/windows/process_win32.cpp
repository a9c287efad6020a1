#include "platform/process.hpp"

#include <windows.h>

#include <algorithm>
#include <fmt/format.h>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/windows/command_line.hpp"
#include "platform/windows/environment_win32.hpp"
#include "platform/windows/text_win32.hpp"

namespace morvane::platform {

namespace {

// Started without a console window of its own.
constexpr DWORD create_no_window = 0x08000000;
const std::intptr_t no_handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t as_value(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

void close_handle(std::intptr_t& handle) {
    if (handle != no_handle) {
        CloseHandle(as_handle(handle));
        handle = no_handle;
    }
}

std::string last_error_text() { return system_error_text(static_cast<int>(GetLastError())); }

// A pipe whose writing end the child inherits and whose reading end stays with the launcher.
bool make_output_pipe(HANDLE& read_end, HANDLE& write_end) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Owns the handles made for one start, closing those the child took over once it has them.
struct StartHandles {
    HANDLE out_read = INVALID_HANDLE_VALUE, out_write = INVALID_HANDLE_VALUE;
    HANDLE err_read = INVALID_HANDLE_VALUE, err_write = INVALID_HANDLE_VALUE;
    HANDLE input = INVALID_HANDLE_VALUE;
    ~StartHandles() {
        for (HANDLE h : {out_read, out_write, err_read, err_write, input}) {
            if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
        }
    }
};

std::expected<HANDLE, std::string> child_input(ChildInput input) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (input == ChildInput::Closed) {
        HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
        if (nul == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
        return nul;
    }
    // A window program may have no input at all; the child then has none either.
    HANDLE own = GetStdHandle(STD_INPUT_HANDLE);
    if (own == nullptr || own == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return INVALID_HANDLE_VALUE;
    }
    return copy;
}

}  // namespace

std::string system_error_text(int error_number) {
    return fmt::format("{} (os error {})", windows::system_message(static_cast<DWORD>(error_number)),
                       error_number);
}

// ---- ChildProcess -----------------------------------------------------------------------------

ChildProcess::ChildProcess(std::intptr_t process, int pid, std::intptr_t stdout_pipe,
                           std::intptr_t stderr_pipe)
    : process_(process), pid_(pid), stdout_pipe_(stdout_pipe), stderr_pipe_(stderr_pipe) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::exchange(other.process_, no_handle)),
      pid_(std::exchange(other.pid_, -1)),
      stdout_pipe_(std::exchange(other.stdout_pipe_, no_handle)),
      stderr_pipe_(std::exchange(other.stderr_pipe_, no_handle)),
      waited_(std::exchange(other.waited_, true)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        process_ = std::exchange(other.process_, no_handle);
        pid_ = std::exchange(other.pid_, -1);
        stdout_pipe_ = std::exchange(other.stdout_pipe_, no_handle);
        stderr_pipe_ = std::exchange(other.stderr_pipe_, no_handle);
        waited_ = std::exchange(other.waited_, true);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::close_output() {
    close_handle(stdout_pipe_);
    close_handle(stderr_pipe_);
}

void ChildProcess::read_output(const std::function<void(OutputStream, std::string_view)>& on_bytes) {
    // Anonymous pipes have no asynchronous reads: standard error gets a thread of its own, and the
    // pieces are handed over one at a time.
    std::mutex hand_over;
    auto drain = [&](std::intptr_t& pipe, OutputStream stream) {
        char buffer[64 * 1024];
        DWORD n = 0;
        while (pipe != no_handle && ReadFile(as_handle(pipe), buffer, sizeof buffer, &n, nullptr) && n > 0) {
            std::lock_guard lock(hand_over);
            on_bytes(stream, std::string_view(buffer, n));
        }
        // The end (ERROR_BROKEN_PIPE once every writer closed it) or a pipe that cannot be read.
        close_handle(pipe);
    };
    std::thread errors;
    try {
        errors = std::thread([&] { drain(stderr_pipe_, OutputStream::Stderr); });
    } catch (const std::system_error&) {
        // No thread to spare: read the streams one after the other rather than not at all.
        drain(stdout_pipe_, OutputStream::Stdout);
        drain(stderr_pipe_, OutputStream::Stderr);
        return;
    }
    drain(stdout_pipe_, OutputStream::Stdout);
    errors.join();
}

std::expected<void, std::string> ChildProcess::wait() {
    if (waited_) return {};
    waited_ = true;
    if (WaitForSingleObject(as_handle(process_), INFINITE) == WAIT_FAILED) {
        return std::unexpected(last_error_text());
    }
    return {};
}

void ChildProcess::release(std::function<void()> on_exit) {
    close_output();
    if (process_ == no_handle) return;
    if (waited_ || !on_exit) {
        if (waited_ && on_exit) on_exit();
        close_handle(process_);  // closing the handle never stops the child
        return;
    }
    waited_ = true;
    const std::intptr_t process = std::exchange(process_, no_handle);
    try {
        std::thread([process, on_exit = std::move(on_exit)] {
            WaitForSingleObject(as_handle(process), INFINITE);
            CloseHandle(as_handle(process));
            on_exit();
        }).detach();
    } catch (const std::system_error&) {
        CloseHandle(as_handle(process));
    }
}

// ---- starting ---------------------------------------------------------------------------------

std::expected<ChildProcess, std::string> spawn_process(const SpawnRequest& request) {
    auto command_line = windows::build_command_line(request.program, request.args);
    if (!command_line) return std::unexpected(command_line.error());
    if (request.working_folder.find('\0') != std::string::npos) {
        return std::unexpected(std::string(nul_byte_text));
    }
    for (const auto& [name, value] : request.extra_environment) {
        if (auto checked = check_variable(name, value); !checked) return std::unexpected(checked.error());
    }
    std::wstring line = windows::wide(*command_line);
    std::wstring environment = environment_block(request.extra_environment);
    const std::wstring program = windows::wide(request.program);
    const std::wstring folder = windows::wide(request.working_folder);

    StartHandles handles;
    if (!make_output_pipe(handles.out_read, handles.out_write) ||
        !make_output_pipe(handles.err_read, handles.err_write)) {
        return std::unexpected(last_error_text());
    }
    auto input = child_input(request.input);
    if (!input) return std::unexpected(input.error());
    handles.input = *input;

    // Only these handles pass to the child, whatever else a start on another thread made
    // inheritable meanwhile.
    HANDLE inherited[3] = {handles.out_write, handles.err_write, handles.input};
    const DWORD inherited_count = handles.input == INVALID_HANDLE_VALUE ? 2 : 3;
    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_memory(list_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) {
        return std::unexpected(last_error_text());
    }
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                              inherited_count * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.input == INVALID_HANDLE_VALUE ? nullptr : handles.input;
    startup.StartupInfo.hStdOutput = handles.out_write;
    startup.StartupInfo.hStdError = handles.err_write;
    startup.lpAttributeList = attributes;

    PROCESS_INFORMATION started{};
    const BOOL ok = CreateProcessW(
        request.search_path ? nullptr : program.c_str(), line.data(), nullptr, nullptr, TRUE,
        create_no_window | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
        environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &started);
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!ok) return std::unexpected(system_error_text(static_cast<int>(error)));
    CloseHandle(started.hThread);

    ChildProcess child(as_value(started.hProcess), static_cast<int>(started.dwProcessId),
                       as_value(handles.out_read), as_value(handles.err_read));
    handles.out_read = handles.err_read = INVALID_HANDLE_VALUE;  // the child record owns them now
    return child;
}

ProcessListCommand process_list_command(std::string_view image_name) {
    return {"tasklist", {"/FI", fmt::format("IMAGENAME eq {}", image_name)}};
}

}  // namespace morvane::platform
