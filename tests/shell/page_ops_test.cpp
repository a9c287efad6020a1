/*
 * Checks the page interface's helpers without a window. The covered helpers are the filter on
 * addresses the page may hand to the system opener, the parser for page request text, the reply
 * envelope, file operations against an app-data folder, the mapping of page-origin paths to bundle
 * keys and content types, and the script that delivers an event to the page. Most tests are tables
 * of cases run through one loop. A failing expectation streams its input, so the report names the
 * case. The file operations run inside a scratch TempDir.
 */
#include "shell/page/page_ops.hpp"

#include <gtest/gtest.h>

#include "shell/page/event_script.hpp"
#include "shell/page/page_origin.hpp"
#include "temp_dir.hpp"

namespace morvane::shell {
namespace {

using morvane::testing::TempDir;

// The table fixes the pattern's shape. The scheme must be lowercase and must come first. A web
// address needs two characters after the slashes: one character fails, two pass.
TEST(OpenAddressTest, OnlyMailTelephoneAndWebAddressesPass) {
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://morvane.pl/wiki/wiki-glowna/", true},
        {"http://forum.morvane.pl/index.php", true},
        {"https://morvane.pl", true},
        {"mailto:admin@morvane.pl", true},
        {"tel:123456", true},
        {"https://a", false},  // a word character and then at least one more
        {"https://ab", true},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"HTTPS://morvane.pl", false},  // the pattern is case-sensitive
        {"Https://morvane.pl", false},
        {"MAILTO:admin@morvane.pl", false},
        {"TEL:123456", false},
        {"ftp://morvane.pl/file", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {" https://morvane.pl", false},  // anchored at the start
        {"morvane://app/index.html", false},
        {"", false},
    };
    // The streamed address is printed only when the expectation fails, naming the case that broke.
    for (const auto& c : cases) EXPECT_EQ(may_open_address(c.address), c.allowed) << c.address;
}

// Each address starts with a valid prefix and then adds a control character. The set covers line
// feed, carriage return, tab, DEL, escape, an embedded NUL and one control beyond ASCII. The NUL
// case uses the length constructor: the 19 characters before the NUL plus the NUL make 20, so the
// NUL is kept and the trailing "x" is cut off.
TEST(OpenAddressTest, AddressesWithControlCharactersNeverPass) {
    // Each would pass the pattern, which needs only its start to match.
    for (const std::string address :
         {std::string("https://morvane.pl/\nfile:///etc/passwd"), std::string("https://morvane.pl/\n"),
          std::string("https://morvane.pl/\r"), std::string("https://morvane.pl/a\tb"),
          std::string("https://morvane.pl/\x7f"), std::string("https://morvane.pl/\x1b[31m"),
          std::string("https://morvane.pl/\0x", 20), std::string("https://morvane.pl/\xc2\x85"),
          std::string("mailto:admin@morvane.pl\n"), std::string("tel:123\x0b")}) {
        // Dumping the address as JSON escapes its control characters, so the failure message stays
        // on one readable line.
        EXPECT_FALSE(may_open_address(address)) << Json(address).dump();
    }
    // Bytes beyond ASCII alone do not make an address fail, so the check rejects controls, not
    // every non-ASCII byte.
    EXPECT_TRUE(may_open_address("https://morvane.pl/wiki/żółw")) << "characters beyond ASCII that are no controls";
}

// Each tail is 1 << 20 = 1048576 characters, so every address here is over a mebibyte. A matcher
// whose depth grows with the input would fail before judging it. The expected outcomes are the
// same as for the short cases.
TEST(OpenAddressTest, AddressesOfAMebibyteAreJudgedByTheSameRule) {
    // The regular-expression engine once recursed for each character and overflowed the stack.
    const std::string tail(1 << 20, 'a');
    struct Case {
        std::string address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://morvane.pl/" + tail, true},
        {"mailto:" + tail, true},
        {"tel:1" + tail, true},
        {"ftp://morvane.pl/" + tail, false},
        {"https:///" + tail, false},
        {"HTTPS://morvane.pl/" + tail, false},
        {"https://morvane.pl/" + tail + "\n", false},  // a control character at the very end
        {"https://morvane.pl/" + tail + "\x7f", false},
    };
    for (const auto& c : cases) {
        // Only the first 24 characters and the total length are printed, because the whole
        // megabyte would flood the test log.
        EXPECT_EQ(may_open_address(c.address), c.allowed) << c.address.substr(0, 24) << "... of " << c.address.size();
    }
}

// A request needs kind "invoke" or "op" and a string name. When args is absent, it becomes an
// empty object. When args is present, it is kept whatever its type.
TEST(PageRequestTest, ParsesInvocationsAndOperations) {
    auto invoke = parse_page_request(R"({"kind":"invoke","name":"run_game","args":{"testServer":true}})");
    ASSERT_TRUE(invoke);
    EXPECT_EQ(invoke->kind, PageRequest::Kind::invoke);
    EXPECT_EQ(invoke->name, "run_game");
    EXPECT_EQ(invoke->args, Json({{"testServer", true}}));

    auto op = parse_page_request(R"({"kind":"op","name":"os.type"})");
    ASSERT_TRUE(op);
    EXPECT_EQ(op->kind, PageRequest::Kind::op);
    EXPECT_EQ(op->args, Json::object());

    // Arguments that are no object reach the command as they are; the bridge refuses them there.
    auto listed = parse_page_request(R"({"kind":"invoke","name":"x","args":[1]})");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->args, Json::array({1}));

    for (const char* bad : {"", "null", "[]", R"({"kind":"invoke"})", R"({"kind":"call","name":"x"})",
                            R"({"kind":"op","name":5})", "{\"kind\":"}) {
        auto parsed = parse_page_request(bad);
        ASSERT_FALSE(parsed) << bad;
        // Every malformed shape, from empty text to truncated JSON, yields the same
        // malformed_request_text error, so the reply does not say which rule failed.
        EXPECT_EQ(parsed.error(), malformed_request_text);
    }
}

// reply_envelope returns text. Parsing it back compares structure rather than spacing. The value
// sits under "value" unchanged for both ok and failure, and null included.
TEST(ReplyEnvelopeTest, CarriesTheValueItself) {
    EXPECT_EQ(Json::parse(reply_envelope(true, Json::array({"a"}))), Json({{"ok", true}, {"value", {"a"}}}));
    EXPECT_EQ(Json::parse(reply_envelope(false, Json("command x not found"))),
              Json({{"ok", false}, {"value", "command x not found"}}));
    EXPECT_EQ(Json::parse(reply_envelope(true, Json(nullptr))), Json({{"ok", true}, {"value", nullptr}}));
    // Bytes that are no UTF-8 cannot break the reply.
    EXPECT_NO_THROW(Json::parse(reply_envelope(false, Json(std::string("bad \xFF")))));
}

// Paths are taken relative to the base folder. A recursive mkdir makes both levels. readDir of the
// new empty folder gives an empty array. Operations with no result return null. os.type needs no
// folder, so it accepts nullopt.
TEST(FileOperationTest, RunsByNameOnTheAppDataFolder) {
    TempDir scratch;
    // The base names a subfolder of the scratch folder that is never made by hand, yet the
    // recursive mkdir below still succeeds.
    const std::string base = (scratch.path() / "MorvaneLauncher").string();
    EXPECT_EQ(run_file_operation("fs.exists", {{"path", "x"}}, base), Json(false));
    EXPECT_EQ(run_file_operation("fs.mkdir", {{"path", "d/e"}, {"recursive", true}}, base), Json(nullptr));
    EXPECT_EQ(run_file_operation("fs.writeTextFile", {{"path", "d/f.txt"}, {"contents", "hi"}}, base), Json(nullptr));
    EXPECT_EQ(run_file_operation("fs.readTextFile", {{"path", "d/f.txt"}}, base), Json("hi"));
    auto listing = run_file_operation("fs.readDir", {{"path", "d/e"}}, base);
    EXPECT_EQ(listing, Json::array());
    EXPECT_EQ(run_file_operation("os.type", Json::object(), std::nullopt), Json("Linux"));
}

TEST(FileOperationTest, RefusesBadArgumentsUnknownNamesAndAMissingFolder) {
    TempDir scratch;
    const std::string base = scratch.path().string();
    struct Case {
        const char* name;
        Json args;
        std::optional<std::string> base;
        std::string error;
    };
    const Case cases[] = {
        {"fs.remove", {{"path", "x"}}, base, "operation fs.remove not found"},
        {"fs.exists", Json::object(), base, "invalid args for fs.exists: missing path"},
        {"fs.exists", {{"path", 1}}, base, "invalid args for fs.exists: path must be a string"},
        {"fs.writeTextFile", {{"path", "x"}}, base, "invalid args for fs.writeTextFile: missing contents"},
        {"fs.mkdir", {{"path", "x"}, {"recursive", "yes"}}, base, "invalid args for fs.mkdir: recursive must be a boolean"},
        {"fs.readDir", Json::array(), base, "invalid args for fs.readDir: missing path"},
        {"fs.exists", {{"path", "x"}}, std::nullopt, std::string(no_app_data_folder_text)},
        {"fs.readTextFile", {{"path", "../x"}}, base, "forbidden path: ../x"},
    };
    for (const auto& c : cases) {
        auto result = run_file_operation(c.name, c.args, c.base);
        ASSERT_FALSE(result) << c.name << " " << c.args.dump();
        EXPECT_EQ(result.error(), c.error);
    }
}

// resource_key_for puts the page path under a fixed bundle prefix. An empty path or one ending in
// a slash gets index.html. A ".." path segment yields nullopt, but ".." inside a name ("/a..b/c")
// is kept.
TEST(PageOriginTest, ServesBundleKeysAndStaysOnItsOrigin) {
    EXPECT_EQ(page_entry_address("index.html"), "morvane://app/index.html");
    EXPECT_EQ(resource_key_for("/"), "/morvane/page/index.html");
    EXPECT_EQ(resource_key_for(""), "/morvane/page/index.html");
    EXPECT_EQ(resource_key_for("/assets/index-rMDLiHeY.js"), "/morvane/page/assets/index-rMDLiHeY.js");
    EXPECT_EQ(resource_key_for("/assets/"), "/morvane/page/assets/index.html");
    EXPECT_EQ(resource_key_for("/../secret"), std::nullopt);
    EXPECT_EQ(resource_key_for("/assets/../x"), std::nullopt);
    EXPECT_EQ(resource_key_for("/a..b/c"), "/morvane/page/a..b/c");

    // Scheme and host are compared case-insensitively, but a slash must follow the host. A bare
    // host fails, and so does a longer host with the same start.
    EXPECT_TRUE(is_page_address("morvane://app/index.html"));
    EXPECT_TRUE(is_page_address("MORVANE://APP/x"));
    EXPECT_FALSE(is_page_address("morvane://app"));
    EXPECT_FALSE(is_page_address("morvane://application/index.html"));
    EXPECT_FALSE(is_page_address("https://morvane.pl/"));
    EXPECT_FALSE(is_page_address("about:blank"));
}

// The type comes from the extension, compared case-insensitively, so ".SVG" still gives
// image/svg+xml. A dot in a folder name does not count when the file name itself has no extension.
TEST(PageOriginTest, AnnouncesScriptAndImageTypes) {
    EXPECT_EQ(content_type_for("/morvane/page/index.html"), "text/html");
    EXPECT_EQ(content_type_for("/morvane/page/assets/index-rMDLiHeY.js"), "text/javascript");
    EXPECT_EQ(content_type_for("/morvane/page/assets/index-DwtPGDir.css"), "text/css");
    EXPECT_EQ(content_type_for("/morvane/page/assets/button-image_1-DY8rAezp.webp"), "image/webp");
    EXPECT_EQ(content_type_for("/morvane/page/assets/settings_frame-DjT1a7DJ.SVG"), "image/svg+xml");
    EXPECT_EQ(content_type_for("/morvane/page/assets/font.woff2"), "font/woff2");
    EXPECT_EQ(content_type_for("/morvane/page/assets.d/noext"), "application/octet-stream");
}

TEST(EventScriptTest, PayloadsCannotEscapeTheCall) {
    EXPECT_EQ(event_script("downloadProgress", Json(42)),
              "window.__MORVANE_EVENT__&&window.__MORVANE_EVENT__(\"downloadProgress\",42);");
    const std::string script = event_script("x", Json("\");alert(1);//\u2028</script>ż"));
    EXPECT_EQ(script, R"(window.__MORVANE_EVENT__&&window.__MORVANE_EVENT__("x","\");alert(1);//\u2028</script>\u017c");)");
}

}  // namespace
}  // namespace morvane::shell
