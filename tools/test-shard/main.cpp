// test-shard: a shard API server on loopback that serves a game-file folder, for tests that run the
// launcher (or its page) as a separate process, and for the demo.
//   test-shard --root DIR [--port N] [--base-false PATH]... [--hashes-status N]
//              [--server-info JSON] [--server-info-status N] [--archive FILE]
//              [--files-rate BYTES_PER_SECOND] [--tls PEM [--tls-after-map PEM]] [--log-requests]
//              [--hashes-redirect URL] [--files-redirect URL] [--server-info-redirect URL]
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <expected>
#include <fmt/format.h>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "files/safe_name.hpp"
#include "shard_http.hpp"
#include "shard_tls.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Printed, with exit status 2, whenever parse_options refuses the command line.
constexpr const char* usage_text =
    "usage: test-shard --root DIR [--port N] [--base-false PATH]... [--hashes-status N]\n"
    "                  [--server-info JSON] [--server-info-status N] [--archive FILE]\n"
    "                  [--files-rate BYTES_PER_SECOND] [--tls PEM [--tls-after-map PEM]]\n"
    "                  [--log-requests] [--hashes-redirect URL] [--files-redirect URL]\n"
    "                  [--server-info-redirect URL]\n";

// Both texts are filled with the requested port. When none was given, that port is 0, even though
// binding picked one at random.
constexpr std::string_view port_taken_text =
    "test-shard: port {} on 127.0.0.1 is taken (is another test-shard still running?)";
constexpr std::string_view cannot_listen_text = "test-shard: cannot listen on 127.0.0.1:{}: {}";

// The /server/info body unless --server-info replaces it.
constexpr const char* default_server_info =
    R"({"server_ip":"127.0.0.1","server_port":"2593","test_server_ip":"127.0.0.1","test_server_port":"2594"})";

// Zero and empty values mean "off". A port of 0 means any free port on loopback.
struct Options {
    fs::path root;
    int port = 0;
    // Relative game file paths whose "base" flag in the file map is false; every other file gets
    // true.
    std::set<std::string> base_false;
    int hashes_status = 200;
    std::string server_info = default_server_info;
    int server_info_status = 200;
    fs::path archive;  // when set, every file-set request gets this file as it is
    // When set, built archives go out paced to about this many bytes a second, so that a person
    // watching the demo sees the download's progress.
    long long files_rate = 0;
    // HTTPS with the certificate and key of this PEM file; with `tls_after_map` as well, the
    // connections opened once the file map has been served get that one instead.
    fs::path tls;
    // Accepted only together with tls; parse_options refuses it alone.
    fs::path tls_after_map;
    bool log_requests = false;  // one line per answered request on standard output
    // When set, that request is answered with 307 and this Location: a shard that sends its
    // clients on, to another scheme or port.
    std::string hashes_redirect;
    std::string files_redirect;
    std::string server_info_redirect;
};

// Answers with a 307 to `location` when one is set; whether it did.
bool redirected(const std::string& location, httplib::Response& res) {
    // An empty location leaves the response untouched so the handler serves it normally.
    if (location.empty()) return false;
    res.status = 307;
    res.set_header("Location", location);
    return true;
}

// A pace of the built archive's reply: a write every files_pause_step.
constexpr std::chrono::milliseconds files_pause_step{50};

// Accepts only a whole positive decimal: "0", "-5" and "10k" are refused.
bool parse_rate(const char* text, long long& out) {
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0) return false;
    out = value;
    return true;
}

// The same 0..65535 range serves ports and status codes: 70000 is refused, 999 passes.
bool parse_int(const char* text, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
    out = static_cast<int>(value);
    return true;
}

// Every option except --log-requests takes the next argument, so one left at the end without a
// value fails. A repeated option keeps its last value, except --base-false, which collects each
// one. The result needs a root, and tls-after-map only together with tls.
bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--log-requests") {
            options.log_requests = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (arg == "--root") {
            options.root = value;
        } else if (arg == "--port") {
            if (!parse_int(value, options.port)) return false;
        } else if (arg == "--base-false") {
            options.base_false.insert(value);
        } else if (arg == "--hashes-status") {
            if (!parse_int(value, options.hashes_status)) return false;
        } else if (arg == "--server-info") {
            options.server_info = value;
        } else if (arg == "--server-info-status") {
            if (!parse_int(value, options.server_info_status)) return false;
        } else if (arg == "--archive") {
            options.archive = value;
        } else if (arg == "--files-rate") {
            if (!parse_rate(value, options.files_rate)) return false;
        } else if (arg == "--tls") {
            options.tls = value;
        } else if (arg == "--tls-after-map") {
            options.tls_after_map = value;
        } else if (arg == "--hashes-redirect") {
            options.hashes_redirect = value;
        } else if (arg == "--files-redirect") {
            options.files_redirect = value;
        } else if (arg == "--server-info-redirect") {
            options.server_info_redirect = value;
        } else {
            return false;
        }
    }
    return !options.root.empty() && (options.tls_after_map.empty() || !options.tls.empty());
}

// Reads the whole file as bytes. nullopt when it cannot be opened or the read breaks.
std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return content;
}

// A SHA-256 digest is 32 bytes, giving 64 lowercase hex characters, each byte high nibble first.
std::string sha256_hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// The file map of the folder as it is now: game file path -> {hash, base}.
Json file_map(const Options& options) {
    Json map = Json::object();
    std::error_code ec;
    for (fs::recursive_directory_iterator it(options.root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string path = it->path().lexically_relative(options.root).generic_string();
        auto content = read_file(it->path());
        if (!content) continue;
        map[path] = {{"hash", sha256_hex(*content)}, {"base", !options.base_false.contains(path)}};
    }
    return map;
}

// An archive without entries: the end-of-central-directory record alone.
std::string empty_archive() { return std::string("PK\x05\x06", 4) + std::string(18, '\0'); }

// Holds the HTTP status to answer with, along with the text.
struct ZipFailure {
    int status;
    std::string text;
};

// One Deflate archive of the named files, Unix permissions recorded so programs stay executable.
std::expected<std::string, ZipFailure> archive_of(const Options& options,
                                                  const std::vector<std::string>& names) {
    // An empty list gets the fixed 22-byte archive without involving libzip.
    if (names.empty()) return empty_archive();
    zip_error_t error;
    zip_error_init(&error);
    // The archive is written into an in-memory source. zip_source_keep keeps that source alive
    // through zip_close, so its bytes can be read back afterwards.
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = target ? zip_open_from_source(target, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive) {
        if (target) zip_source_free(target);
        return std::unexpected(ZipFailure{500, zip_error_strerror(&error)});
    }
    zip_source_keep(target);
    // Discards the unfinished archive and drops the extra reference taken on the target.
    const auto fail = [&](ZipFailure failure) {
        zip_discard(archive);
        zip_source_free(target);
        return std::unexpected(std::move(failure));
    };
    for (const std::string& name : names) {
        const fs::path path = options.root / fs::path(name);
        std::error_code ec;
        // Each name is checked as a safe relative name and a regular file before use. The first
        // bad name aborts the whole archive with a 404 naming it.
        if (!morvane::is_safe_relative_name(name) || !fs::is_regular_file(path, ec))
            return fail({404, "no such game file: " + name});
        auto content = read_file(path);
        if (!content) return fail({500, "cannot read " + name});
        // At least one byte is allocated, since malloc(0) may return null. Passing 1 as the last
        // argument hands the copy to libzip. It is freed here only when no source was made.
        void* copy = std::malloc(content->size() ? content->size() : 1);
        std::memcpy(copy, content->data(), content->size());
        zip_source_t* source = zip_source_buffer(archive, copy, content->size(), 1);
        const zip_int64_t index =
            source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            if (source) zip_source_free(source); else std::free(copy);
            return fail({500, zip_strerror(archive)});
        }
        struct stat status{};
        // The Unix mode goes into the upper 16 bits of the external attributes. A file that cannot
        // be stat'ed is recorded as a regular file with mode 0644.
        const mode_t mode = ::stat(path.c_str(), &status) == 0 ? status.st_mode : (S_IFREG | 0644);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(mode) << 16);
    }
    // Closing is what writes the compressed archive into the target buffer.
    if (zip_close(archive) != 0) return fail({500, zip_strerror(archive)});

    std::string bytes;
    zip_stat_t stat;
    // A failed stat or open, or a short read, leaves fewer or zero bytes, and that is what is
    // sent.
    if (zip_source_stat(target, &stat) == 0 && zip_source_open(target) == 0) {
        bytes.resize(stat.size);
        const zip_int64_t n = zip_source_read(target, bytes.data(), bytes.size());
        zip_source_close(target);
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    zip_source_free(target);
    return bytes;
}

// The file streamed from disk with its length declared, so a large one costs no memory here.
void serve_file(const fs::path& path, httplib::Response& res) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (ec || !*file) {
        res.status = 500;
        res.set_content("cannot read " + path.string(), "text/plain");
        return;
    }
    res.set_content_provider(
        static_cast<std::size_t>(size), "application/zip",
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::vector<char> piece(std::min<std::size_t>(length, 1 << 16));
            file->seekg(static_cast<std::streamoff>(offset));
            file->read(piece.data(), static_cast<std::streamsize>(piece.size()));
            const auto got = static_cast<std::size_t>(file->gcount());
            return got > 0 && sink.write(piece.data(), got);
        });
}

// One JSON line per answered request: what the launcher sent, for the tests to check.
void log_requests(httplib::Server& server) {
    // The static mutex keeps lines from concurrent handler threads from interleaving. Headers are
    // [name, value] pairs, so repeated headers all appear.
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        static std::mutex output;
        Json headers = Json::array();
        for (const auto& [name, value] : req.headers) headers.push_back({name, value});
        const Json line = {
            {"method", req.method}, {"path", req.path}, {"status", res.status}, {"headers", headers}};
        std::lock_guard lock(output);
        std::cout << "request " << line.dump() << std::endl;
    });
}

using morvane::testing::TlsChoice;
using morvane::testing::TlsIdentity;

// A plain server, or an HTTPS one showing the chosen certificates; `tls` keeps them, the server
// reads it at every handshake.
std::expected<std::unique_ptr<httplib::Server>, std::string> make_server(const Options& options,
                                                                       std::optional<TlsChoice>& tls) {
    // Without --tls, a plain server is returned and tls stays empty.
    if (options.tls.empty()) return std::make_unique<httplib::Server>();
    auto first = TlsIdentity::load(options.tls);
    if (!first) return std::unexpected(first.error());
    std::optional<TlsIdentity> after_map;
    if (!options.tls_after_map.empty()) {
        auto later = TlsIdentity::load(options.tls_after_map);
        if (!later) return std::unexpected(later.error());
        after_map = std::move(*later);
    }
    // The server reads tls at every handshake, so the caller must keep it alive as long as the
    // server; main keeps it in a local.
    tls.emplace(std::move(*first), std::move(after_map));
    return morvane::testing::make_tls_server(*tls);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::cerr << usage_text;
        return 2;
    }

    std::optional<TlsChoice> tls;
    auto made = make_server(options, tls);
    if (!made) {
        std::cerr << "test-shard: " << made.error() << '\n';
        return 1;
    }
    httplib::Server& server = **made;
    morvane::testing::listen_exclusively(server);
    if (options.log_requests) log_requests(server);
    morvane::testing::allow_any_origin(server);
    // Every preflight gets 204, and the browser may reuse the answer for 600 seconds.
    server.Options(".*", [](const httplib::Request&, httplib::Response& res) {
        res.status = 204;
        res.set_header("Access-Control-Max-Age", "600");
    });
    server.Get("/uo_files/hashes/", [&](const httplib::Request&, httplib::Response& res) {
        if (redirected(options.hashes_redirect, res)) return;
        res.status = options.hashes_status;
        res.set_content(file_map(options).dump(), "application/json");
        // Set after every answer, including an error status. Later handshakes may then show the
        // after-map certificate.
        if (tls) tls->map_served = true;
    });
    server.Post("/uo_files/get_files/", [&](const httplib::Request& req, httplib::Response& res) {
        if (redirected(options.files_redirect, res)) return;
        if (!options.archive.empty()) {
            serve_file(options.archive, res);
            return;
        }
        // Parsed without exceptions. A non-string item stops the collection, so the size check
        // below refuses it: ["a",1] collects 1 of 2 items.
        const Json names = Json::parse(req.body, nullptr, false);
        std::vector<std::string> list;
        if (names.is_array()) {
            for (const Json& item : names) {
                if (!item.is_string()) break;
                list.push_back(item.get<std::string>());
            }
        }
        if (!names.is_array() || list.size() != names.size()) {
            res.status = 400;
            res.set_content("the body must be a JSON array of game file paths", "text/plain");
            return;
        }
        auto archive = archive_of(options, list);
        if (!archive) {
            res.status = archive.error().status;
            res.set_content(archive.error().text, "text/plain");
            return;
        }
        if (options.files_rate > 0) {
            morvane::testing::ShardReply paced;
            paced.body = std::move(*archive);
            paced.content_type = "application/zip";
            paced.declared_length = paced.body.size();
            // Bytes per 50ms step: at 20000 bytes a second, 20000 × 50 / 1000 = 1000 bytes a
            // write. A rate of 10 computes 0 and is raised to 1.
            paced.chunk_size = static_cast<std::size_t>(
                std::max<long long>(1, options.files_rate * files_pause_step.count() / 1000));
            paced.chunk_pause = files_pause_step;
            morvane::testing::write_reply(paced, res);
            return;
        }
        res.set_content(*archive, "application/zip");
    });
    server.Get("/server/info", [&](const httplib::Request&, httplib::Response& res) {
        if (redirected(options.server_info_redirect, res)) return;
        res.status = options.server_info_status;
        res.set_content(options.server_info, "application/json");
    });

    int port = options.port;
    // Cleared so that a failed bind reports its own errno, not a leftover one.
    errno = 0;
    if (port == 0) {
        // Returns the port the system chose, or a negative value on failure.
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        const int error = errno;
        if (error == EADDRINUSE) {
            std::cerr << fmt::format(port_taken_text, options.port) << '\n';
        } else {
            std::cerr << fmt::format(cannot_listen_text, options.port,
                                     error ? std::strerror(error) : "unknown error")
                      << '\n';
        }
        return 1;
    }
    const char* scheme = tls ? "https" : "http";
    // Prints the actual port, so a caller that passed no --port learns where to connect. endl
    // flushes it at once.
    std::cout << "listening on " << scheme << "://127.0.0.1:" << port << "/" << std::endl;
    // Blocks serving requests; the status is 0 only if listening ends normally.
    return server.listen_after_bind() ? 0 : 1;
}
