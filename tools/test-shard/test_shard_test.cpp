// The shard stand-in itself: the replies it writes as chosen, and the program serving a folder.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "test_shard.hpp"

namespace fs = std::filesystem;
using morvane::testing::ShardReply;
using morvane::testing::TestShard;
using morvane::testing::whole_reply;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Every test talks to the in-process shard through this client. With a 5-second read timeout, a
// reply that is cut off or stalled makes the call fail instead of blocking the test.
httplib::Client client_for(const TestShard& shard) {
    httplib::Client client("127.0.0.1", shard.port());
    client.set_read_timeout(5);
    return client;
}

// Builds a body of exactly n bytes whose content can be predicted, so a reply received piece by
// piece can be compared with the whole.
std::string long_body(std::size_t n) {
    std::string body;
    // Cycles through the lowercase alphabet. For example, i = 27 gives 'a' + 1 = 'b', so a long
    // body holds no runs that would hide a lost or repeated piece.
    for (std::size_t i = 0; i < n; ++i) body += static_cast<char>('a' + i % 26);
    return body;
}

TEST(TestShard, AnswersEachRouteWithItsChosenReplyAndRecordsTheRequests) {
    TestShard shard;
    // The URL is built from the same port that port() reports, with a trailing slash.
    EXPECT_EQ(shard.base_url(), "http://127.0.0.1:" + std::to_string(shard.port()) + "/");
    shard.set_files_reply(whole_reply("zip bytes", 200, "application/zip"));
    shard.set_hashes_reply(whole_reply(R"({"a":{"hash":"00","base":true}})", 200, "application/json"));
    shard.set_server_info_reply(whole_reply("oops", 503, "text/plain"));

    auto client = client_for(shard);
    auto files = client.Post("/uo_files/get_files/", {{"Platform", "win"}}, R"(["a"])", "application/json");
    ASSERT_TRUE(files);
    EXPECT_EQ(files->status, 200);
    EXPECT_EQ(files->body, "zip bytes");
    // whole_reply declares the length, so the header carries the body's size: "zip bytes" is 9
    // bytes.
    EXPECT_EQ(files->get_header_value("Content-Length"), "9");

    auto hashes = client.Get("/uo_files/hashes/");
    ASSERT_TRUE(hashes);
    EXPECT_EQ(hashes->body, R"({"a":{"hash":"00","base":true}})");
    auto info = client.Get("/server/info");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status, 503);
    // A path with no chosen reply still gets an answer (404), and it is still recorded, which
    // makes the fourth request below.
    auto other = client.Get("/elsewhere");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);

    const auto requests = shard.requests();
    // The four requests are files, hashes, info and the unknown path, in the order they were sent.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/uo_files/get_files/");
    EXPECT_EQ(requests[0].body, R"(["a"])");
    // The client sent "Platform", but header() matches names in any letter case.
    EXPECT_EQ(requests[0].header("platform"), "win");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[3].path, "/elsewhere");
}

TEST(TestShard, WritesChunkedDeclaredAndCutOffBodies) {
    TestShard shard;
    auto client = client_for(shard);
    const std::string body = long_body(1000);

    struct Case {
        const char* what;
        ShardReply reply;
        bool complete;
        const char* transfer_encoding;
    };
    // Each case replaces the files reply on the same shard before one request. abort_after closes
    // the connection after 300 of the 1000 bytes. With chunk_size 100 that is three whole chunks.
    // A declared length of 2000 leaves the client waiting for 1000 bytes that never come.
    const Case cases[] = {
        {"chunked in pieces", {.body = body, .chunk_size = 7}, true, "chunked"},
        {"declared in pieces", {.body = body, .declared_length = 1000, .chunk_size = 5}, true, ""},
        {"declared, cut off", {.body = body, .declared_length = 1000, .abort_after = 300}, false, ""},
        {"chunked, cut off", {.body = body, .chunk_size = 100, .abort_after = 300}, false, "chunked"},
        {"declared longer than the body", {.body = body, .declared_length = 2000}, false, ""},
        {"declared, late head and body", {.body = body, .declared_length = 1000, .head_delay = 50ms, .body_delay = 50ms},
         true, ""},
        {"chunked, late head and body", {.body = body, .chunk_size = 100, .head_delay = 50ms, .body_delay = 50ms},
         true, "chunked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shard.set_files_reply(c.reply);
        std::string received;
        // This request carries no Platform header, so the files route answers without it.
        auto result = client.Post("/uo_files/get_files/", "[]", "application/json");
        if (c.complete) {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->body, body);
            // get_header_value gives "" when the header is absent, which is what the
            // declared-length cases expect.
            EXPECT_EQ(result->get_header_value("Transfer-Encoding"), c.transfer_encoding);
        } else {
            // Whether the length was declared or chunked, the client must report an incomplete
            // body as a failed call rather than as a short body.
            EXPECT_FALSE(result) << "a cut-off body must not arrive whole";
        }
    }
}

// The origin the launcher's page requests come from (its own page scheme).
constexpr const char* launcher_page_origin = "morvane://app";

TEST(TestShard, AllowsAnyOriginAndAnswersThePreflightForPlatform) {
    TestShard shard;
    auto client = client_for(shard);
    // The preflight asks for "platform" in lowercase, while the allowed list spells "Platform".
    // The check below only looks for the capitalised name in the answer.
    auto preflight = client.Options("/uo_files/hashes/",
                                     {{"Origin", launcher_page_origin},
                                      {"Access-Control-Request-Method", "GET"},
                                      {"Access-Control-Request-Headers", "platform"}});
    ASSERT_TRUE(preflight);
    // A 204 preflight answer has no body, only the CORS headers.
    EXPECT_EQ(preflight->status, 204);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Headers").find("Platform"), std::string::npos);
    auto hashes = client.Get("/uo_files/hashes/", {{"Origin", launcher_page_origin}});
    ASSERT_TRUE(hashes);
    EXPECT_EQ(hashes->get_header_value("Access-Control-Allow-Origin"), "*");
    // Preflights are recorded like any other request, so the OPTIONS request comes before the GET.
    EXPECT_EQ(shard.requests().front().method, "OPTIONS");
}

// ---- the program ------------------------------------------------------------------------------

class TempFolder {
public:
    TempFolder() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable buffer,
        // and it ends up holding the name of the folder it created.
        std::string pattern = (fs::temp_directory_path() / "test-shard-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    // Removes the folder and everything the test wrote into it.
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    // Creates any missing parent folders, so nested names such as "ClassicUO/Data/empty.mul" work.
    void write(const std::string& name, const std::string& content, fs::perms perms = fs::perms(0644)) const {
        fs::create_directories((path_ / name).parent_path());
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before the permissions are set.
        std::ofstream(path_ / name, std::ios::binary) << content;
        // The permissions are set explicitly after writing, so modes such as 0755 hold whatever
        // default the new file got.
        fs::permissions(path_ / name, perms);
    }

private:
    fs::path path_;
};

// Starts the program with its standard output (and, if asked, its standard error) on a pipe,
// whose reading end is stored in `read_end`.
pid_t start_program(std::vector<std::string>& args, bool with_stderr, int& read_end) {
    // out[0] is the end the test reads and out[1] is the end the child writes.
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    // In the child, both standard output and (if asked) standard error are sent into the pipe's
    // write end.
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        if (with_stderr) ::dup2(out[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        // execv needs non-const char*, so the path is kept in a string that lives on. It also
        // becomes argv[0].
        static std::string program = TEST_SHARD_PROGRAM;
        argv.push_back(program.data());
        for (auto& a : args) argv.push_back(a.data());
        // execv requires the argument list to end with a null pointer.
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent closed its copy of the write end, so reading sees end of file once the child and
    // its copies are gone.
    read_end = out[0];
    return pid;
}

// Runs the program until the test ends; the port comes from its "listening on" line.
class ShardProgram {
public:
    // Only the child's standard output is piped, so its error messages go to the test's own
    // stderr.
    explicit ShardProgram(std::vector<std::string> args) {
        int read_end = -1;
        pid_ = start_program(args, false, read_end);
        FILE* stream = ::fdopen(read_end, "r");
        char line[256] = {};
        // Blocks until the program prints its first line. If the program exits without printing,
        // the constructor throws.
        if (!std::fgets(line, sizeof line, stream)) throw std::runtime_error("no listening line");
        first_line_ = line;
        // Closing the stream also closes the pipe's read end, so nothing after the first line is
        // read.
        std::fclose(stream);
        unsigned port = 0;
        std::sscanf(line, "listening on http://127.0.0.1:%u/", &port);
        port_ = static_cast<int>(port);
    }
    // Stops the program and reaps it, so no child outlives the test.
    ~ShardProgram() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }
    const std::string& first_line() const { return first_line_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string first_line_;
};

// Runs the program to its end (or until it listens, which then ends it), with its output.
struct ProgramRun {
    bool listened = false;
    int status = -1;
    std::string output;  // standard output and standard error
};

// Output and errors share one pipe, so their order is kept as the program wrote it.
ProgramRun run_program(std::vector<std::string> args) {
    int read_end = -1;
    const pid_t pid = start_program(args, true, read_end);
    ProgramRun run;
    char buffer[512];
    ssize_t n = 0;
    // Reads until the program exits (end of file) or until it reports that it is listening.
    while ((n = ::read(read_end, buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<std::size_t>(n));
        // Searches all output gathered so far, so the phrase is found even when it arrives split
        // across two reads.
        if (run.output.find("listening on") != std::string::npos) {
            run.listened = true;
            ::kill(pid, SIGTERM);
            break;
        }
    }
    ::close(read_end);
    // A program stopped by SIGTERM did not exit normally, so status stays -1 and only listened
    // tells what happened.
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

// A port that a shard already listens on is not shared: the later one fails and says why.
TEST(TestShardProgram, ATakenPortIsRefusedWithAClearMessage) {
    TempFolder root;
    // Without --port the program picks its own port and reports it in its first line.
    ShardProgram first({"--root", root.path().string()});
    ASSERT_GT(first.port(), 0) << first.first_line();
    TestShard in_process;
    // The port is taken once by the program and once by an in-process TestShard. The refusal must
    // look the same in both cases.
    for (const int port : {first.port(), in_process.port()}) {
        SCOPED_TRACE(port);
        const ProgramRun second = run_program({"--root", root.path().string(), "--port", std::to_string(port)});
        EXPECT_FALSE(second.listened) << "two shards listen on port " << port;
        // The program must exit with status 1 and print exactly this one line, with nothing before
        // or after it.
        EXPECT_EQ(second.status, 1);
        EXPECT_EQ(second.output, "test-shard: port " + std::to_string(port) +
                                     " on 127.0.0.1 is taken (is another test-shard still running?)\n");
    }
}

// These are the hex digests the hash map must report for a.txt holding "abc" and for an empty
// file.
constexpr const char* sha256_of_abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* sha256_of_empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Holds one entry of a parsed archive: its uncompressed bytes, its compression method, and the
// host system and external attributes it was stored with.
struct ArchiveEntry {
    std::string content;
    zip_uint16_t method;
    zip_uint8_t opsys;
    zip_uint32_t attributes;
};

std::map<std::string, ArchiveEntry> read_archive(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0, libzip does not take ownership of the bytes, so the string must outlive the
    // archive, as it does here.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) throw std::runtime_error(zip_error_strerror(&error));
    std::map<std::string, ArchiveEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_index(archive, index, 0, &stat);
        // The content is sized to the entry's uncompressed size before it is read.
        ArchiveEntry entry{std::string(stat.size, '\0'), stat.comp_method, 0, 0};
        zip_file_t* file = zip_fopen_index(archive, index, 0);
        // Empty entries skip the read, since a size of 0 has nothing to fetch.
        if (stat.size) zip_fread(file, entry.content.data(), stat.size);
        zip_fclose(file);
        // For Unix entries, the upper 16 bits of the external attributes hold the file mode, which
        // is checked below.
        zip_file_get_external_attributes(archive, index, 0, &entry.opsys, &entry.attributes);
        entries[stat.name] = entry;
    }
    zip_close(archive);
    return entries;
}

TEST(TestShardProgram, ServesTheFolderAsItIsAtEachRequest) {
    TempFolder root;
    root.write("a.txt", "abc");
    root.write("ClassicUO/ClassicUO.exe", "#!/bin/sh\n", fs::perms(0755));
    root.write("ClassicUO/Data/empty.mul", "");
    // --base-false marks a.txt with base false. The other files, such as empty.mul, are expected
    // to report base true.
    ShardProgram program({"--root", root.path().string(), "--port", "0", "--base-false", "a.txt"});
    ASSERT_GT(program.port(), 0) << program.first_line();
    EXPECT_EQ(program.first_line(), "listening on http://127.0.0.1:" + std::to_string(program.port()) + "/\n");

    httplib::Client client("127.0.0.1", program.port());
    auto hashes = client.Get("/uo_files/hashes/", {{"Platform", "win"}});
    ASSERT_TRUE(hashes);
    EXPECT_EQ(hashes->status, 200);
    EXPECT_EQ(hashes->get_header_value("Access-Control-Allow-Origin"), "*");
    const Json map = Json::parse(hashes->body);
    // All three files are listed, including the executable and the empty one.
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map["a.txt"], Json({{"hash", sha256_of_abc}, {"base", false}}));
    EXPECT_EQ(map["ClassicUO/Data/empty.mul"], Json({{"hash", sha256_of_empty}, {"base", true}}));

    auto files = client.Post("/uo_files/get_files/", {{"Platform", "win"}},
                             R"(["ClassicUO/ClassicUO.exe","a.txt"])", "application/json");
    ASSERT_TRUE(files);
    ASSERT_EQ(files->status, 200);
    const auto entries = read_archive(files->body);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at("a.txt").content, "abc");
    EXPECT_EQ(entries.at("a.txt").method, ZIP_CM_DEFLATE);
    const auto& exe = entries.at("ClassicUO/ClassicUO.exe");
    EXPECT_EQ(exe.content, "#!/bin/sh\n");
    EXPECT_EQ(exe.opsys, ZIP_OPSYS_UNIX);
    // Shifting by 16 and masking with 0777 extracts the permission bits, which must match the 0755
    // written above.
    EXPECT_EQ((exe.attributes >> 16) & 0777, 0755u);

    // A change between two requests shows in the next answer.
    root.write("a.txt", "");
    // Removes a file between requests, to show the map is built again from the folder on every
    // request.
    fs::remove(root.path() / "ClassicUO/Data/empty.mul");
    const Json changed = Json::parse(client.Get("/uo_files/hashes/")->body);
    EXPECT_EQ(changed.size(), 2u);
    // Rewriting a.txt as empty makes its hash the same as the empty file's digest.
    EXPECT_EQ(changed["a.txt"]["hash"], sha256_of_empty);
}

TEST(TestShardProgram, RefusesWhatItCannotServeAndForcesChosenStatuses) {
    TempFolder root;
    root.write("a.txt", "abc");
    // The status flags replace the normal statuses. The server info body is returned as given,
    // even under 502.
    ShardProgram program({"--root", root.path().string(), "--hashes-status", "500", "--server-info",
                          R"({"server_ip":"10.0.0.1"})", "--server-info-status", "502"});
    ASSERT_GT(program.port(), 0) << program.first_line();
    httplib::Client client("127.0.0.1", program.port());

    EXPECT_EQ(client.Get("/uo_files/hashes/")->status, 500);
    auto info = client.Get("/server/info");
    EXPECT_EQ(info->status, 502);
    EXPECT_EQ(info->body, R"({"server_ip":"10.0.0.1"})");

    struct Case {
        const char* body;
        int status;
    };
    // A path that is missing, or that climbs out of the root with "..", gets 404. A body that is
    // not a JSON array of strings gets 400.
    for (const Case& c : {Case{R"(["missing.txt"])", 404}, Case{R"(["../a.txt"])", 404},
                          Case{"not json", 400}, Case{R"([1])", 400}}) {
        SCOPED_TRACE(c.body);
        auto reply = client.Post("/uo_files/get_files/", c.body, "application/json");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
    }
    // An empty list is valid: the reply is an archive with no entries.
    auto empty = client.Post("/uo_files/get_files/", "[]", "application/json");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 200);
    EXPECT_TRUE(read_archive(empty->body).empty());

    // A preflight without an Origin header still gets 204 and the CORS headers.
    auto preflight = client.Options("/uo_files/get_files/");
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 204);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "*");
}

TEST(TestShardProgram, RedirectsTheChosenRequestsAndStillAnswersThePreflight) {
    TempFolder root;
    root.write("a.txt", "abc");
    // The redirect targets point at ports 1, 2 and 3. The client does not follow redirects by
    // default, so nothing listening there is needed.
    ShardProgram program({"--root", root.path().string(), "--hashes-redirect", "http://127.0.0.1:1/map",
                          "--files-redirect", "https://127.0.0.1:2/files", "--server-info-redirect",
                          "http://127.0.0.1:3/info"});
    ASSERT_GT(program.port(), 0) << program.first_line();
    httplib::Client client("127.0.0.1", program.port());
    const auto hashes = client.Get("/uo_files/hashes/");
    const auto files = client.Post("/uo_files/get_files/", R"(["a.txt"])", "application/json");
    const auto info = client.Get("/server/info");
    for (const auto* reply : {&hashes, &files, &info}) ASSERT_TRUE(*reply);
    EXPECT_EQ(hashes->status, 307);
    EXPECT_EQ(hashes->get_header_value("Location"), "http://127.0.0.1:1/map");
    EXPECT_EQ(files->status, 307);
    EXPECT_EQ(files->get_header_value("Location"), "https://127.0.0.1:2/files");
    EXPECT_EQ(info->status, 307);
    EXPECT_EQ(info->get_header_value("Location"), "http://127.0.0.1:3/info");
    // Redirection applies only to the chosen requests; the preflight is still answered directly.
    const auto preflight = client.Options("/uo_files/hashes/");
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 204);
}

TEST(TestShardProgram, ServesAFixedArchiveWhenGivenOne) {
    TempFolder root;
    std::string bytes(300000, '\0');
    // Makes a byte pattern with period 251 that includes zero bytes (i = 0 gives 0, i = 1 gives
    // 7), so the body must pass through unchanged as binary.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    root.write("served.zip", bytes);
    ShardProgram program({"--root", root.path().string(), "--archive", (root.path() / "served.zip").string()});
    ASSERT_GT(program.port(), 0) << program.first_line();
    httplib::Client client("127.0.0.1", program.port());
    // With --archive, the requested list is ignored and the file is sent exactly as stored, with
    // its true length declared.
    auto reply = client.Post("/uo_files/get_files/", R"(["anything"])", "application/json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->get_header_value("Content-Length"), "300000");
    EXPECT_EQ(reply->body, bytes);
}

TEST(TestShardProgram, APacedArchiveArrivesWholeWithItsLength) {
    TempFolder root;
    // Bytes that do not deflate, so the archive stays about as large as the file.
    std::string content(40000, '\0');
    // An xorshift sequence with a fixed start, so every run writes the same bytes and the
    // comparison below holds.
    std::uint32_t state = 2463534242u;
    for (char& c : content) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    root.write("map0.mul", content);
    // 200000 bytes a second: pieces of 10000 bytes, so the reply takes several writes.
    ShardProgram program({"--root", root.path().string(), "--files-rate", "200000"});
    ASSERT_GT(program.port(), 0) << program.first_line();
    httplib::Client client("127.0.0.1", program.port());
    auto reply = client.Post("/uo_files/get_files/", R"(["map0.mul"])", "application/json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // Even when sent in paced pieces, the reply declares its full length rather than switching to
    // chunked encoding.
    EXPECT_EQ(reply->get_header_value("Content-Length"), std::to_string(reply->body.size()));
    // The archive is parsed back to check that the paced body arrived whole and in order.
    EXPECT_EQ(read_archive(reply->body).at("map0.mul").content, content);
}

}  // namespace
