/*
 * Builds the game client's command line. It chooses either the live or the test server's address
 * and port from the server info. It points -uopath at the folder above the client and passes the
 * fixed language. The -secret value is the base64 of the local date. With the assistant, the
 * plug-in path follows -plugins. build_client_args reads today's date, while
 * build_client_args_with takes the daily value as given.
 */
#include "game/client_args.hpp"

#include <openssl/evp.h>

#include "platform/clock.hpp"
#include "platform/paths.hpp"

namespace morvane {

namespace {

inline constexpr std::string_view extended_length_prefix = "\\\\?\\";

std::tm local_date_now() { return platform::local_time(std::time(nullptr)); }

std::string base64(std::string_view bytes) {
    // Sized for padded base64, four characters per three input bytes rounded up: a 10-byte date
    // gives 16.
    std::string encoded(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    // n counts the characters written, without a terminator, so the string is trimmed to them.
    encoded.resize(static_cast<std::size_t>(n));
    return encoded;
}

}  // namespace

std::string daily_value(const std::tm& local_date) {
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d", &local_date);
    return base64(std::string_view(text, n));
}

std::string strip_extended_length_prefix(std::string_view path) {
    // Removes one prefix only: "\\?\C:\x" becomes "C:\x".
    if (path.starts_with(extended_length_prefix)) path.remove_prefix(extended_length_prefix.size());
    return std::string(path);
}

std::string plugin_path(std::string_view client_folder) {
    std::string path = platform::join_path(client_folder, "Data");
    path = platform::join_path(path, "Plugins");
    path = platform::join_path(path, "RazorEnhanced");
    path = platform::join_path(path, "RazorEnhanced.exe");
    return strip_extended_length_prefix(path);
}

std::vector<std::string> build_client_args_with(std::string_view client_folder, ServerInfo info,
                                                bool test_server, bool razor,
                                                std::string daily) {
    // info is taken by value, so moving its members out leaves the caller's record untouched.
    std::string address = test_server ? std::move(info.test_server_ip) : std::move(info.server_ip);
    std::string port = test_server ? std::move(info.test_server_port) : std::move(info.server_port);
    std::vector<std::string> args{
        "-uopath", platform::join_path(client_folder, ".."),
        "-ip", std::move(address),
        "-port", std::move(port),
        "-language", std::string(client_language),
        "-secret", std::move(daily),
        "-plugins",
    };
    // The path is added only with the assistant; otherwise "-plugins" is the last item.
    if (razor) args.push_back(plugin_path(client_folder));
    return args;
}

std::vector<std::string> build_client_args(std::string_view client_folder, ServerInfo info,
                                           bool test_server, bool razor) {
    return build_client_args_with(client_folder, std::move(info), test_server, razor,
                                  daily_value(local_date_now()));
}

}  // namespace morvane
