// The command bridge's reading of a page call: a command name on the first line, its arguments as
// JSON after it. Every call must be settled exactly once, with a JSON value of the command's kind.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/commands.hpp"
#include "fake_app_handle.hpp"

namespace {

using morvane::Json;

morvane::CommandBodies stand_in_bodies() {
    morvane::CommandBodies bodies;
    bodies.get_files_in_game_folder = [](morvane::AppHandle&) {
        return std::expected<std::vector<std::string>, std::string>(std::vector<std::string>{"a"});
    };
    bodies.calculate_sha256 = [](const std::string& path, morvane::AppHandle&) {
        return std::expected<std::string, std::string>(path);
    };
    bodies.download_files = [](const std::vector<std::string>&, morvane::AppHandle&) {};
    bodies.run_game = [](morvane::AppHandle&, bool, bool) { return std::expected<void, std::string>(); };
    bodies.is_client_running = [] { return std::expected<bool, std::string>(false); };
    return bodies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const morvane::CommandBodies bodies = stand_in_bodies();
    static const auto app = std::make_shared<morvane::testing::FakeAppHandle>();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = input.find('\n');
    const std::string name(input.substr(0, line_end));
    const std::string_view rest = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
    Json args = Json::parse(rest.begin(), rest.end(), nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) args = Json(std::string(rest));

    auto settled = std::make_shared<std::promise<std::pair<bool, Json>>>();
    auto reply = settled->get_future();
    morvane::dispatch_command({name, std::move(args), app,
                               morvane::ReplyChannel([settled](bool resolved, Json value) {
                                   settled->set_value({resolved, std::move(value)});
                               })},
                              bodies);
    if (reply.wait_for(std::chrono::seconds(10)) != std::future_status::ready) __builtin_trap();
    const auto [resolved, value] = reply.get();
    // A rejection is a text; a resolution is what one of the commands gives.
    if (!resolved && !value.is_string()) __builtin_trap();
    if (resolved && !(value.is_null() || value.is_boolean() || value.is_string() || value.is_array())) __builtin_trap();
    return 0;
}
