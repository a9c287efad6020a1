/*
 * Carries page calls of native commands to a set of command bodies, the product's or one a test
 * hands in. dispatch_command finds the name in a fixed table and starts run_handler as a task; the
 * handler reads its arguments with ArgumentReader, calls the matching body and settles the
 * ReplyChannel, whose shared state answers the page promise exactly once. Bad arguments, body
 * errors, exceptions and a task that cannot start all end as rejections rather than silence.
 */
#include "bridge/commands.hpp"

#include <array>
#include <atomic>
#include <exception>
#include <fmt/format.h>
#include <iostream>
#include <utility>
#include <vector>

#include "bridge/runtime.hpp"
#include "files/digest.hpp"
#include "files/download.hpp"
#include "files/game_folder.hpp"
#include "process/client_check.hpp"
#include "process/launch.hpp"

namespace morvane {

// ---- reply channel ----------------------------------------------------------------------------

struct ReplyChannel::State {
    Sink sink;
    std::atomic<bool> settled{false};

    void settle(bool resolved, Json value) {
        // exchange tests and marks in one atomic step, so of concurrent settles only the first
        // reaches the sink; later ones are ignored.
        if (settled.exchange(true)) return;
        sink(resolved, std::move(value));
    }
    ~State() {
        // Reached when the last copy of the channel goes; an already answered promise needs
        // nothing more.
        if (settled.load()) return;
        // A destructor must not throw; a sink that fails here has nobody left to tell.
        try {
            settle(false, Json(std::string(reply_dropped_text)));
        } catch (...) {
        }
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

// How the JSON reader names a value it did not expect. A string is shown as JSON text, with any
// bytes that are no UTF-8 replaced rather than refused.
std::string describe_found_value(const Json& value) {
    // The replace error handler keeps dump from throwing on invalid UTF-8, so building the error
    // text does not fail on such input.
    const auto as_json = [&] { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", as_json());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", as_json());
        // A found string "x" shows with its quotes: string "x".
        case Json::value_t::string: return fmt::format("string {}", as_json());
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
    // Holds references only; the handler keeps the invocation alive for as long as the reader is
    // used.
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
            // One non-string item fails the whole list, and the error describes that item, not the
            // array.
            if (!item.is_string()) return type_error(key, item, expected_string);
            items.push_back(item.get<std::string>());
        }
        return items;
    }

private:
    // Arguments that are not an object give the same missing-key error as an absent key.
    std::expected<const Json*, ArgError> member(std::string_view key) const {
        if (args_.is_object()) {
            if (auto it = args_.find(key); it != args_.end()) return &*it;
        }
        return std::unexpected(invalid(key, fmt::format(missing_key_text, command_, key)));
    }

    std::unexpected<ArgError> type_error(std::string_view key, const Json& found,
                                         std::string_view expected) const {
        return std::unexpected(
            invalid(key, fmt::format(invalid_type_text, describe_found_value(found), expected)));
    }

    ArgError invalid(std::string_view key, const std::string& detail) const {
        // Example: calculate_sha256 with filePath 5 gives: invalid args `filePath` for command
        // `calculate_sha256`: invalid type: integer `5`, expected a string.
        return {fmt::format(invalid_args_text, key, command_, detail)};
    }

    std::string_view command_;
    const Json& args_;
};

// ---- handlers ---------------------------------------------------------------------------------

template <class T>
void reply_with(const ReplyChannel& reply, const std::expected<T, std::string>& result) {
    // A void success resolves with null; otherwise the value is converted to JSON, a list of names
    // becoming an array.
    if (!result) {
        reply.reject(Json(result.error()));
    } else if constexpr (std::is_void_v<T>) {
        reply.resolve(Json(nullptr));
    } else {
        reply.resolve(Json(*result));
    }
}

void get_files_in_game_folder_handler(Invocation call, const CommandBodies& bodies) {
    reply_with(call.reply, bodies.get_files_in_game_folder(*call.app));
}

void calculate_sha256_handler(Invocation call, const CommandBodies& bodies) {
    ArgumentReader args(call.name, call.args);
    auto file_path = args.string("filePath");
    if (!file_path) return call.reply.reject(Json(file_path.error().text));
    reply_with(call.reply, bodies.calculate_sha256(*file_path, *call.app));
}

void download_files_handler(Invocation call, const CommandBodies& bodies) {
    ArgumentReader args(call.name, call.args);
    auto files = args.strings("files");
    if (!files) return call.reply.reject(Json(files.error().text));
    // The body returns nothing, so the call resolves with null as soon as it returns; a throw goes
    // to run_handler instead.
    bodies.download_files(*files, *call.app);
    call.reply.resolve(Json(nullptr));
}

void run_game_handler(Invocation call, const CommandBodies& bodies) {
    ArgumentReader args(call.name, call.args);
    auto test_server = args.boolean("testServer");
    // testServer is checked before razor, so when both are bad only the first is reported.
    if (!test_server) return call.reply.reject(Json(test_server.error().text));
    auto razor = args.boolean("razor");
    if (!razor) return call.reply.reject(Json(razor.error().text));
    reply_with(call.reply, bodies.run_game(*call.app, *test_server, *razor));
}

void is_client_running_handler(Invocation call, const CommandBodies& bodies) {
    reply_with(call.reply, bodies.is_client_running());
}

using Handler = void (*)(Invocation, const CommandBodies&);

struct Command {
    std::string_view name;
    Handler handler;
};

// The only callable names; a name not listed here is never run, whatever the page sends.
constexpr std::array<Command, 5> command_catalogue{{
    {"is_client_running", is_client_running_handler},
    {"get_files_in_game_folder", get_files_in_game_folder_handler},
    {"calculate_sha256", calculate_sha256_handler},
    {"download_files", download_files_handler},
    {"run_game", run_game_handler},
}};

// The whole work of one task. Bodies report failures as texts; anything thrown past one is a fault,
// and the call still gets its answer.
void run_handler(Handler handler, Invocation call, const CommandBodies& bodies) {
    // Copied before the invocation moves into the handler, so the catch blocks can still reject
    // the same promise; if the handler had already answered, these rejections are ignored.
    const ReplyChannel reply = call.reply;
    try {
        handler(std::move(call), bodies);
    } catch (const std::exception& e) {
        std::cerr << fmt::format("command failed: {}\n", e.what());
        // The exception's own text goes to the page as the rejection value.
        reply.reject(Json(std::string(e.what())));
    } catch (...) {
        std::cerr << "command failed\n";
        // A thrown value that is no std::exception carries no text, so the dropped-reply text is
        // sent.
        reply.reject(Json(std::string(reply_dropped_text)));
    }
}

}  // namespace

const CommandBodies& product_command_bodies() {
    // Initialized once on first use, even when several threads call at once, and kept for the
    // program's life, so the returned reference stays valid.
    static const CommandBodies bodies{
        .get_files_in_game_folder = list_game_folder_files,
        .calculate_sha256 = calculate_sha256,
        .download_files = download_files,
        .run_game = run_game,
        .is_client_running = check_client_process,
    };
    return bodies;
}

void dispatch_command(Invocation invocation) {
    // Uses the product's bodies; tests call the two-argument form with their own.
    dispatch_command(std::move(invocation), product_command_bodies());
}

void dispatch_command(Invocation invocation, const CommandBodies& bodies) {
    for (const Command& command : command_catalogue) {
        if (command.name != invocation.name) continue;
        // Reply and name are copied first because the invocation moves into the lambda, and the
        // catch below still needs both.
        const ReplyChannel reply = invocation.reply;
        const std::string name = invocation.name;
        try {
            // The task keeps its own copy of the bodies: it may outlive the caller's.
            spawn_task([handler = command.handler, call = std::move(invocation), bodies]() mutable {
                run_handler(handler, std::move(call), bodies);
            });
        } catch (const std::exception& e) {
            // No thread to be had: the call is answered here instead of ending the event loop.
            reply.reject(Json(fmt::format(task_not_started_text, name, e.what())));
        }
        // A matched name ends the search; the table's names are distinct, so at most one handler
        // starts.
        return;
    }
    // Example: "runGame" matches nothing and gets: command runGame not found, answered on the
    // calling thread.
    invocation.reply.reject(Json(fmt::format(command_not_found_text, invocation.name)));
}

}  // namespace morvane
