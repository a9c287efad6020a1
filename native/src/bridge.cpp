/*
 * Carries page calls of native commands from the shell to their bodies. dispatch_command looks the
 * name up in a fixed table and runs the matching handler as a task from spawn_task. Each handler
 * reads its arguments with ArgumentReader, calls its body and settles the shared ReplyChannel,
 * whose state sees that the page promise is answered exactly once. Argument errors are worded like
 * a JSON reader's messages and sent back as rejections.
 */
#include "bridge.hpp"

#include <array>
#include <atomic>
#include <fmt/format.h>
#include <utility>
#include <vector>

#include "files/digest.hpp"
#include "files/download.hpp"
#include "files/game_folder.hpp"
#include "process/client_check.hpp"
#include "process/launch.hpp"
#include "runtime.hpp"

namespace morvane {

// ---- reply channel ----------------------------------------------------------------------------

inline constexpr std::string_view reply_dropped_text = "command ended without a reply";

// Shared by every copy of one ReplyChannel; the promise is answered when settle first runs or,
// failing that, when the last copy goes.
struct ReplyChannel::State {
    Sink sink;
    std::atomic<bool> settled{false};

    void settle(bool resolved, Json value) {
        // exchange tests and marks in one atomic step, so when two threads settle at once only the
        // first reaches the sink.
        if (settled.exchange(true)) return;
        sink(resolved, std::move(value));
    }
    ~State() {
        // Runs when the last copy is destroyed without an answer, so the page gets a rejection
        // with the dropped text instead of waiting forever.
        if (!settled.load()) settle(false, Json(std::string(reply_dropped_text)));
    }
};

ReplyChannel::ReplyChannel(Sink sink) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
}
void ReplyChannel::resolve(Json value) const { state_->settle(true, std::move(value)); }
void ReplyChannel::reject(Json value) const { state_->settle(false, std::move(value)); }
bool ReplyChannel::settled() const { return state_->settled.load(); }

// ---- argument taking --------------------------------------------------------------------------

namespace {

inline constexpr std::string_view invalid_args_text = "invalid args `{}` for command `{}`: {}";
inline constexpr std::string_view missing_key_text = "command {} missing required key {}";
inline constexpr std::string_view invalid_type_text = "invalid type: {}, expected {}";
inline constexpr std::string_view expected_boolean = "a boolean";
inline constexpr std::string_view expected_string = "a string";
inline constexpr std::string_view expected_sequence = "a sequence";

template <class... Args>
std::string format_text(std::string_view templ, const Args&... args) {
    // fmt::runtime lets the templates be string_view constants rather than compile-time format
    // strings, so argument counts are checked only when formatting.
    return fmt::format(fmt::runtime(templ), args...);
}

// How the JSON reader names a value it did not expect.
std::string describe_found_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
        // dump writes the string with its JSON quotes, so a found string "x" reads as: string "x".
        case Json::value_t::string: return fmt::format("string {}", value.dump());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

struct ArgError {
    std::string text;
};

class ArgumentReader {
public:
    // Keeps references only: the command name and arguments must outlive the reader, which each
    // handler ensures by using it inside its own call.
    ArgumentReader(std::string_view command, const Json& args) : command_(command), args_(args) {}

    std::expected<bool, ArgError> boolean(std::string_view key) const {
        auto value = member(key);
        if (!value) return std::unexpected(value.error());
        if (!(*value)->is_boolean()) return type_error(key, **value, expected_boolean);
        return (*value)->get<bool>();
    }

    std::expected<std::string, ArgError> string(std::string_view key) const {
        auto value = member(key);
        if (!value) return std::unexpected(value.error());
        if (!(*value)->is_string()) return type_error(key, **value, expected_string);
        return (*value)->get<std::string>();
    }

    std::expected<std::vector<std::string>, ArgError> strings(std::string_view key) const {
        auto value = member(key);
        if (!value) return std::unexpected(value.error());
        if (!(*value)->is_array()) return type_error(key, **value, expected_sequence);
        std::vector<std::string> items;
        items.reserve((*value)->size());
        for (const Json& item : **value) {
            // One non-string item rejects the whole list, and the error names that item, not the
            // array.
            if (!item.is_string()) return type_error(key, item, expected_string);
            items.push_back(item.get<std::string>());
        }
        return items;
    }

private:
    // Arguments that are not an object at all give the same missing-key error as an absent key.
    std::expected<const Json*, ArgError> member(std::string_view key) const {
        if (args_.is_object()) {
            if (auto it = args_.find(key); it != args_.end()) return &*it;
        }
        return std::unexpected(invalid(key, format_text(missing_key_text, command_, key)));
    }

    std::unexpected<ArgError> type_error(std::string_view key, const Json& found,
                                         std::string_view expected) const {
        return std::unexpected(
            invalid(key, format_text(invalid_type_text, describe_found_value(found), expected)));
    }

    ArgError invalid(std::string_view key, const std::string& detail) const {
        // Example: run_game called without testServer gives: invalid args `testServer` for command
        // `run_game`: command run_game missing required key testServer.
        return {format_text(invalid_args_text, key, command_, detail)};
    }

    std::string_view command_;
    const Json& args_;
};

// ---- handlers ---------------------------------------------------------------------------------

template <class T>
void reply_with(const ReplyChannel& reply, const std::expected<T, std::string>& result) {
    // A failure becomes a rejection with the body's text; a void success resolves with null, any
    // other with its value converted to JSON.
    if (!result) {
        reply.reject(Json(result.error()));
    } else if constexpr (std::is_void_v<T>) {
        reply.resolve(Json(nullptr));
    } else {
        reply.resolve(Json(*result));
    }
}

void get_files_in_game_folder_handler(Invocation call) {
    reply_with(call.reply, get_files_in_game_folder(*call.app));
}

void calculate_sha256_handler(Invocation call) {
    ArgumentReader args(call.name, call.args);
    auto file_path = args.string("filePath");
    if (!file_path) return call.reply.reject(Json(file_path.error().text));
    reply_with(call.reply, calculate_sha256(*file_path, *call.app));
}

void download_files_handler(Invocation call) {
    ArgumentReader args(call.name, call.args);
    auto files = args.strings("files");
    if (!files) return call.reply.reject(Json(files.error().text));
    // The body gives no result, so once it returns the call resolves with null.
    download_files(*files, *call.app);
    call.reply.resolve(Json(nullptr));
}

void run_game_handler(Invocation call) {
    ArgumentReader args(call.name, call.args);
    auto test_server = args.boolean("testServer");
    // testServer is read before razor, so when both are wrong only the testServer error is
    // reported.
    if (!test_server) return call.reply.reject(Json(test_server.error().text));
    auto razor = args.boolean("razor");
    if (!razor) return call.reply.reject(Json(razor.error().text));
    reply_with(call.reply, run_game(*call.app, *test_server, *razor));
}

void is_client_running_handler(Invocation call) { reply_with(call.reply, is_client_running()); }

struct Command {
    std::string_view name;
    void (*handler)(Invocation);
};

// The only names the page can call; matching is exact, and the order only sets which entry is
// compared first.
constexpr std::array<Command, 5> command_catalogue{{
    {"is_client_running", is_client_running_handler},
    {"get_files_in_game_folder", get_files_in_game_folder_handler},
    {"calculate_sha256", calculate_sha256_handler},
    {"download_files", download_files_handler},
    {"run_game", run_game_handler},
}};

}  // namespace

void dispatch_command(Invocation invocation) {
    for (const Command& command : command_catalogue) {
        if (command.name == invocation.name) {
            // The invocation moves into the task, taking its reply channel along; the shell's
            // thread returns at once.
            spawn_task([handler = command.handler, call = std::move(invocation)]() mutable {
                handler(std::move(call));
            });
            return;
        }
    }
    // An unknown name is rejected on the calling thread, without starting a task.
    invocation.reply.reject(Json(format_text(command_not_found_text, invocation.name)));
}

}  // namespace morvane
