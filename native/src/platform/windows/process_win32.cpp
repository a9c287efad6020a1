#include "platform/process.hpp"

#include <windows.h>

#include <algorithm>
#include <fmt/format.h>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/system_error.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/environment_win32.hpp"
#include "platform/windows/file_handle_win32.hpp"
#include "platform/windows/text_win32.hpp"

namespace morvane::platform {

namespace {

// Started without a console window of its own.
constexpr DWORD create_no_window = 0x08000000;
using windows::as_handle;
using windows::owned;

// A pipe whose writing end the child inherits and whose reading end stays with the launcher.
bool make_output_pipe(FileHandle& read_end, FileHandle& write_end) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = INVALID_HANDLE_VALUE;
    HANDLE write = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&read, &write, &inherit, 0)) return false;
    read_end = owned(read);
    write_end = owned(write);
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// The handles made for one start: those the child took over are closed once it has them.
struct StartHandles {
    FileHandle out_read, out_write;
    FileHandle err_read, err_write;
    FileHandle input;
};

// None when the child gets no input.
std::expected<FileHandle, std::string> child_input(ChildInput input) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (input == ChildInput::Closed) {
        FileHandle nul = owned(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                           OPEN_EXISTING, 0, nullptr));
        if (!nul) return std::unexpected(last_error_text());
        return nul;
    }
    // A window program may have no input at all; the child then has none either.
    HANDLE own = GetStdHandle(STD_INPUT_HANDLE);
    if (own == nullptr || own == INVALID_HANDLE_VALUE) return FileHandle();
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return FileHandle();
    }
    return owned(copy);
}

}  // namespace

// ---- ChildProcess -----------------------------------------------------------------------------

void ChildProcess::close_output() {
    stdout_pipe_.close();
    stderr_pipe_.close();
}

void ChildProcess::read_output(const std::function<void(OutputStream, std::string_view)>& on_bytes) {
    // Anonymous pipes have no asynchronous reads: standard error gets a thread of its own, and the
    // pieces are handed over one at a time.
    std::mutex hand_over;
    auto drain = [&](FileHandle& pipe, OutputStream stream) {
        char buffer[64 * 1024];
        DWORD n = 0;
        while (pipe && ReadFile(as_handle(pipe), buffer, sizeof buffer, &n, nullptr) && n > 0) {
            std::lock_guard lock(hand_over);
            on_bytes(stream, std::string_view(buffer, n));
        }
        // The end (ERROR_BROKEN_PIPE once every writer closed it) or a pipe that cannot be read.
        pipe.close();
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
    if (!process_) return;
    if (waited_ || !on_exit) {
        if (waited_ && on_exit) on_exit();
        process_.close();  // closing the handle never stops the child
        return;
    }
    waited_ = true;
    try {
        std::thread([process = std::move(process_), on_exit = std::move(on_exit)]() mutable {
            WaitForSingleObject(as_handle(process), INFINITE);
            process.close();
            on_exit();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the handle went with the lambda that could not run, and is closed.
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
    handles.input = std::move(*input);

    // Only these handles pass to the child, whatever else a start on another thread made
    // inheritable meanwhile.
    HANDLE inherited[3] = {as_handle(handles.out_write), as_handle(handles.err_write), as_handle(handles.input)};
    const DWORD inherited_count = handles.input ? 3 : 2;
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
    startup.StartupInfo.hStdInput = handles.input ? as_handle(handles.input) : nullptr;
    startup.StartupInfo.hStdOutput = as_handle(handles.out_write);
    startup.StartupInfo.hStdError = as_handle(handles.err_write);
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

    return ChildProcess(owned(started.hProcess), static_cast<int>(started.dwProcessId),
                        std::move(handles.out_read), std::move(handles.err_read));
}

ProcessListCommand process_list_command(std::string_view image_name) {
    return {"tasklist", {"/FI", fmt::format("IMAGENAME eq {}", image_name)}};
}

bool process_is_running(std::uint32_t process_id) {
    if (process_id == 0) return false;  // the system's idle process, never a program
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, process_id);
    // No such process is an invalid parameter; one the launcher may not open runs all the same.
    if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
    // An ended process lives on as long as someone holds it open; it is signalled then.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

}  // namespace morvane::platform
