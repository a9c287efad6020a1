// Writes the fuzz targets' seed inputs, made the way the core's tests make theirs: archives built
// byte by byte (every method, ZIP64, unsafe and oddly encoded names, encryption, split and broken
// archives, shared entries, end records in the comment), server-address bodies of both forms and
// their refusals, and page calls of every command.
//   make_seeds OUT_DIR     (writes OUT_DIR/zip, OUT_DIR/server_info, OUT_DIR/bridge_args)
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "zip_builder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvane::testing;

void write_all(const fs::path& folder, const std::vector<std::string>& inputs) {
    fs::create_directories(folder);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::ofstream out(folder / ("seed-" + std::to_string(i)), std::ios::binary);
        out.write(inputs[i].data(), static_cast<std::streamsize>(inputs[i].size()));
    }
}

std::vector<std::string> archives() {
    const std::string text = "Morvane game file\n";
    RawEntry big64 = deflated_entry("zip64/large.bin", std::string(3000, 'q'));
    big64.zip64 = true;
    RawEntry utf8 = stored_entry("zażółć.txt", "utf8");
    utf8.flags |= 1u << 11;
    RawEntry ill_formed = stored_entry("a\xff" "b.txt", "x");
    ill_formed.flags |= 1u << 11;
    RawEntry with_path = stored_entry("sciezka.txt", "path");
    with_path.central_extra = unicode_path_field("sciezka.txt", "ścieżka.txt");
    RawEntry encrypted = stored_entry("secret.txt", "xxxxxxxxxxxx");
    encrypted.flags |= 1;
    RawEntry lzma = stored_entry("x.txt", "xxxx");
    lzma.method = 14;
    RawEntry bad_crc = deflated_entry("bad.bin", text);
    bad_crc.crc ^= 1;
    RawEntry longer = zstd_entry("bomb.bin", std::string(5000, '\0'));
    longer.size = 100;
    RawEntry shared = stored_entry("shared", text);
    shared.central_local_offset = 0;
    RawEntry first = stored_entry("first", text);
    return {
        raw_zip({}),
        raw_zip({stored_entry("stored.txt", text), deflated_entry("Data/deflate.txt", text),
                 zstd_entry("ClassicUO/zstd.bin", text), bzip2_entry("Razor\\bzip2.txt", text)}),
        raw_zip({stored_entry("zip64/small.txt", "s"), big64}, {.zip64_end = true}),
        raw_zip({stored_entry("../x.dll", "evil"), stored_entry("/x", "evil"), stored_entry("C:\\x", "evil"),
                 stored_entry(std::string("a\0b", 3), "evil"), stored_entry("a/./b/../c.txt", "inside")}),
        raw_zip({utf8, ill_formed, stored_entry("\x81" "ber.txt", "cp437"), with_path}),
        raw_zip({encrypted}),
        raw_zip({lzma}),
        raw_zip({stored_entry("a.txt", "a")}, {.disk = 1}),
        raw_zip({stored_entry("a.txt", "a")}, {.zip64_end = true, .zip64_total_disks = 2}),
        raw_zip({stored_entry("a.txt", "a")}, {.break_local_signature = true}),
        raw_zip({stored_entry("before.txt", "kept"), stored_entry("Data/", ""), bad_crc}),
        raw_zip({longer}),
        raw_zip({first, shared}),
        archive_with_end_records_in_comment(40, 10, 400),
        // The end record as far back as the search reaches: the longest comment and more after it.
        raw_zip({stored_entry("a.txt", "a")}, {.comment = std::string(0xFFFF, 'c')}) + std::string(20, 'g'),
        // Entries of their own named like part files: what the archive gives is no leftover.
        raw_zip({stored_entry(".morvane-x", "an entry"), stored_entry("Data/.morvane-1-0.part", "an entry")}),
    };
}

std::vector<std::string> server_info_bodies() {
    return {
        R"({"server_ip":"1.2.3.4","server_port":"2593","test_server_ip":"5.6.7.8","test_server_port":"2594"})",
        R"({"test_server_port":"2594","motd":{"a":[1,{"b":null}],"c":{}},"server_port":"2593","n":-12.5e+3,)"
        R"("server_ip":"1.2.3.4","s":"","test_server_ip":"5.6.7.8"})",
        R"(["1.2.3.4","2593","5.6.7.8","2594"])",
        R"([ "a\u0041\ud83d\ude00" , "\/" ,"" , "2594" ] )" "\n",
        R"({"server_ip":"1.2.3.4","server_ip":"1.2.3.4"})",
        R"({"server_ip":null,"server_port":2593})",
        R"(["1.2.3.4","2593","5.6.7.8"])",
        "\xEF\xBB\xBF{}",
        "<html>",
        "",
    };
}

std::vector<std::string> page_calls() {
    return {
        "is_client_running\n{}",
        "get_files_in_game_folder\n{}",
        "calculate_sha256\n{\"filePath\":\"ClassicUO/ClassicUO.exe\"}",
        "calculate_sha256\n{\"filePath\":5}",
        "download_files\n{\"files\":[\"a.txt\",\"ClassicUO/Data/art.mul\"]}",
        "download_files\n{\"files\":[\"a\",null]}",
        "run_game\n{\"testServer\":true,\"razor\":false}",
        "run_game\n{\"testServer\":\"yes\"}",
        "run_game\n[1,2]",
        "no_such_command\n{}",
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds OUT_DIR\n";
        return 2;
    }
    const fs::path out = argv[1];
    write_all(out / "zip", archives());
    write_all(out / "server_info", server_info_bodies());
    write_all(out / "bridge_args", page_calls());
    return 0;
}
