/*
 * Tests parse_server_info, which reads a JSON body into a ServerInfo of four strings. The body may
 * be an object whose members server_ip, server_port, test_server_ip and test_server_port come in
 * any order, or an array of exactly four strings in that order. A table of ReadCase rows drives
 * one parameterized test, which checks either the record or that the refusal text contains an
 * expected piece. Further tests pin full texts, including the "at line L column C" ending of
 * refusals. Unknown members are read and dropped, but they must still be well-formed JSON.
 */
#include "game/server_info.hpp"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// The record that the accepting rows expect, unless a row gives its own.
const ServerInfo sample{"1.2.3.4", "2593", "5.6.7.8", "2594"};
constexpr std::string_view sample_object =
    R"({"server_ip":"1.2.3.4","server_port":"2593","test_server_ip":"5.6.7.8","test_server_port":"2594"})";

// One table row. Its name becomes the instance's suffix, so it may hold only letters, digits and
// underscores.
struct ReadCase {
    std::string name;
    std::string body;
    // Accepted bodies give `info`; refused ones give a description holding `refusal`.
    std::optional<ServerInfo> info;
    // Matched as a substring, so a row need not spell out a syntax prefix or the position ending.
    std::string refusal;
};

// Lets gtest print a failing parameter as its row name instead of its raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// The rows come in groups: accepted object shapes, members of the wrong type, rules on member
// names, wrong values at the top, array forms, syntax errors, bad string encodings, and values
// kept byte for byte.
std::vector<ReadCase> read_cases() {
    // The sample object as a std::string, so rows can append to it or cut off its closing brace.
    const std::string s(sample_object);
    return {
        {"FourMembersInOrder", s, sample, ""},
        {"MembersReorderedWithExtrasOfEveryType",
         R"({"test_server_port":"2594","motd":{"a":[1,{"b":null}],"c":{}},"server_port":"2593",)"
         R"("n":-12.5e+3,"zero":0,"t":true,"f":false,"z":null,"arr":[[],{},"x"],)"
         R"("server_ip":"1.2.3.4","s":"","test_server_ip":"5.6.7.8"})",
         sample, ""},
        {"UnknownNamesMayRepeat",
         R"({"x":1,"x":[2],"server_ip":"1.2.3.4","server_port":"2593","test_server_ip":"5.6.7.8","test_server_port":"2594"})",
         sample, ""},
        {"HugeNumberInAnUnknownMember",
         R"({"big":1e400,"server_ip":"1.2.3.4","server_port":"2593","test_server_ip":"5.6.7.8","test_server_port":"2594"})",
         sample, ""},
        {"WhitespaceEverywhere",
         " \t\r\n{ \"server_ip\" :\t\"1.2.3.4\" ,\n\"server_port\":\"2593\",\"test_server_ip\":\"5.6.7.8\","
         "\"test_server_port\":\"2594\"\r\n}\n \t\r",
         sample, ""},
        {"PortAsNumber",
         R"({"server_ip":"1.2.3.4","server_port":2593,"test_server_ip":"5.6.7.8","test_server_port":"2594"})",
         std::nullopt, "invalid type: a number, expected a string"},
        {"MemberNull",
         R"({"server_ip":null,"server_port":"2593","test_server_ip":"5.6.7.8","test_server_port":"2594"})",
         std::nullopt, "invalid type: null, expected a string"},
        {"MemberBoolean",
         R"({"server_ip":"1.2.3.4","server_port":"2593","test_server_ip":true,"test_server_port":"2594"})",
         std::nullopt, "invalid type: a boolean, expected a string"},
        {"MemberObject",
         R"({"server_ip":{"v":"1.2.3.4"},"server_port":"2593","test_server_ip":"5.6.7.8","test_server_port":"2594"})",
         std::nullopt, "invalid type: an object, expected a string"},
        {"MemberInOtherLetterCase",
         R"({"Server_IP":"1.2.3.4","server_port":"2593","test_server_ip":"5.6.7.8","test_server_port":"2594"})",
         std::nullopt, "missing field `server_ip`"},
        {"RepeatedMemberWithEqualValue",
         R"({"server_ip":"1.2.3.4","server_ip":"1.2.3.4","server_port":"2593","test_server_ip":"5.6.7.8","test_server_port":"2594"})",
         std::nullopt, "duplicate field `server_ip`"},
        {"RepeatedMemberRefusedAtItsName",
         R"({"server_port":"2593","server_port":2593})", std::nullopt,
         "duplicate field `server_port` at line 1 column 23"},
        {"EscapedNameCountsAsTheName",
         R"({"server_\u0069p":"1.2.3.4","server_ip":"x"})", std::nullopt, "duplicate field `server_ip`"},
        {"FirstMissingMemberNamed",
         R"({"test_server_port":"2594","server_ip":"1.2.3.4"})", std::nullopt,
         "missing field `server_port`"},
        {"EmptyObject", "{}", std::nullopt, "missing field `server_ip`"},
        {"EmptyBody", "", std::nullopt, "expected struct ServerInfo, found end of input"},
        {"OnlyWhitespace", " \n", std::nullopt, "expected struct ServerInfo, found end of input"},
        {"TopLevelString", R"("1.2.3.4")", std::nullopt, "invalid type: a string, expected struct ServerInfo"},
        {"TopLevelNumber", "2593", std::nullopt, "invalid type: a number, expected struct ServerInfo"},
        {"TopLevelTrue", "true", std::nullopt, "invalid type: a boolean, expected struct ServerInfo"},
        {"TopLevelNull", "null", std::nullopt, "invalid type: null, expected struct ServerInfo"},
        {"ByteThatStartsNoValue", "<html>", std::nullopt, "expected a JSON value, found `<`"},
        {"ArrayOfFour", R"(["1.2.3.4","2593","5.6.7.8","2594"])", sample, ""},
        {"ArrayOfThree", R"(["1.2.3.4","2593","5.6.7.8"])", std::nullopt,
         "invalid length 3, expected struct ServerInfo with 4 elements"},
        {"EmptyArray", "[]", std::nullopt, "invalid length 0, expected struct ServerInfo with 4 elements"},
        {"ArrayOfFive", R"(["1.2.3.4","2593","5.6.7.8","2594","x"])", std::nullopt,
         "too many elements, expected struct ServerInfo with 4 elements"},
        {"ArrayOfFourAndAComma", R"(["1.2.3.4","2593","5.6.7.8","2594",])", std::nullopt, "unexpected ']'"},
        {"ArrayElementNotAString", R"(["1.2.3.4",2593,"5.6.7.8","2594"])", std::nullopt,
         "invalid type: a number, expected a string"},
        {"ObjectTrailingComma", s.substr(0, s.size() - 1) + ",}", std::nullopt,
         "unexpected '}'; expected string literal"},
        {"TrailingCommaInsideSkippedValue",
         R"({"x":[1,],"server_ip":"1.2.3.4"})", std::nullopt, "unexpected ']'"},
        {"TrailingWhitespaceAccepted", s + " \t\r\n", sample, ""},
        {"TrailingCharacterRefused", s + "x", std::nullopt, "trailing characters"},
        {"SecondValueRefused", s + " {}", std::nullopt, "trailing characters"},
        {"ByteOrderMarkRefused", "\xEF\xBB\xBF" + s, std::nullopt, "byte-order mark"},
        {"NameNotAString", R"({server_ip:"1.2.3.4"})", std::nullopt, "parsing object key - invalid literal"},
        {"ColonMissing", R"({"server_ip" "1.2.3.4"})", std::nullopt, "expected ':'"},
        {"SeparatorMissing", R"({"server_ip":"1.2.3.4" "server_port":"2593"})", std::nullopt,
         "unexpected string literal; expected '}'"},
        {"UnclosedObject", R"({"server_ip":"1.2.3.4")", std::nullopt, "unexpected end of input; expected '}'"},
        {"MalformedSkippedValue", R"({"x":tru,"server_ip":"1"})", std::nullopt, "invalid literal"},
        {"LeadingZeroInSkippedNumber", R"({"x":01})", std::nullopt, "unexpected number literal"},
        {"BareControlCharacter", "[\"1.2\t.3.4\",\"2593\",\"5.6.7.8\",\"2594\"]", std::nullopt,
         "control character"},
        {"InvalidUtf8", "[\"\xC3(\",\"2593\",\"5.6.7.8\",\"2594\"]", std::nullopt, "ill-formed UTF-8"},
        {"OverlongUtf8", "[\"\xC0\xAF\",\"2593\",\"5.6.7.8\",\"2594\"]", std::nullopt, "ill-formed UTF-8"},
        {"EncodedSurrogateUtf8", "[\"\xED\xA0\x80\",\"2593\",\"5.6.7.8\",\"2594\"]", std::nullopt,
         "ill-formed UTF-8"},
        {"LoneLeadingSurrogateEscape", R"(["\ud83d","2593","5.6.7.8","2594"])", std::nullopt,
         "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
        {"LoneTrailingSurrogateEscape", R"(["\ude00","2593","5.6.7.8","2594"])", std::nullopt,
         "surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF"},
        {"UnknownEscape", R"(["\x41","2593","5.6.7.8","2594"])", std::nullopt, "forbidden character after backslash"},
        {"EscapesDecoded", R"(["a\/b\\c\"d\n\t\u0041\u00e9\ud83d\ude00","2593","5.6.7.8","2594"])",
         ServerInfo{"a/b\\c\"d\n\tA\u00e9\U0001F600", "2593", "5.6.7.8", "2594"}, ""},
        {"RawUtf8Kept", "[\"Morvane \xC5\x81\xC3\xB3\xE2\x82\xAC\xF0\x9F\x98\x80\",\"2593\",\"5.6.7.8\",\"2594\"]",
         ServerInfo{"Morvane \xC5\x81\xC3\xB3\xE2\x82\xAC\xF0\x9F\x98\x80", "2593", "5.6.7.8", "2594"}, ""},
        {"EmptyStringsKept", R"({"server_ip":"","server_port":"","test_server_ip":"","test_server_port":""})",
         ServerInfo{"", "", "", ""}, ""},
        {"ValuesNotTrimmed", R"([" 1.2.3.4 ","02593","","abc"])", ServerInfo{" 1.2.3.4 ", "02593", "", "abc"},
         ""},
    };
}

// Only a fixture; the rows come from INSTANTIATE_TEST_SUITE_P below.
class ParseServerInfoTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ParseServerInfoTest, ReadsOrRefuses) {
    const ReadCase& c = GetParam();
    // The result converts to true and holds a ServerInfo when accepted, or converts to false and
    // holds a refusal text in error().
    auto result = parse_server_info(c.body);
    // A row with info set must be accepted and equal that record. A row without it must be
    // refused.
    if (c.info) {
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, *c.info);
    } else {
        ASSERT_FALSE(result) << "accepted";
        // find is used rather than equality, because the full text also carries a line and column,
        // and may carry a syntax-error prefix.
        EXPECT_NE(result.error().find(c.refusal), std::string::npos) << result.error();
    }
}

// The fourth argument names each instance after its row, so a failure reads as
// Bodies/ParseServerInfoTest.ReadsOrRefuses/EmptyBody.
INSTANTIATE_TEST_SUITE_P(Bodies, ParseServerInfoTest, ::testing::ValuesIn(read_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(ParseServerInfoTest, RefusalNamesLineAndColumn) {
    auto result = parse_server_info("{\n  \"server_ip\": 5}");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "invalid type: a number, expected a string at line 2 column 16");
}

// The record's own refusals name the token at fault, also after a number (which is read one byte
// past its end) and after separators and whitespace.
TEST(ParseServerInfoTest, RecordRefusalStandsAtTheTokenAtFault) {
    // Each column points at the token that broke a record rule. In the first case,
    // `{"n":1,"server_ip":` fills columns 1 to 19, so the 2 is at column 20, even though reading
    // the number 1 looked one byte past it. In the second case, the repeated name's opening quote
    // is at column 28, after `[1] , ` and the first member.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"n":1,"server_ip":2})", "invalid type: a number, expected a string at line 1 column 20"},
        {R"({"n":[1] , "server_ip":"a","server_ip":"b"})", "duplicate field `server_ip` at line 1 column 28"},
        {R"({"n":1})", "missing field `server_ip` at line 1 column 7"},
        {R"(["a","b","c","d" , 5])", "too many elements, expected struct ServerInfo with 4 elements at line 1 column 20"},
        {"[\"a\",\n\"b\"]", "invalid length 2, expected struct ServerInfo with 4 elements at line 2 column 4"},
    };
    for (const auto& [body, refusal] : cases) {
        auto result = parse_server_info(body);
        ASSERT_FALSE(result) << body;
        EXPECT_EQ(result.error(), refusal);
    }
}

// A refusal becomes a command's reply: it holds none of the bytes of a malformed string, which may
// be long and need not be text.
TEST(ParseServerInfoTest, RefusalHoldsNoneOfAMalformedStringsBytes) {
    // The opening `["` takes columns 1 and 2, and the 1000 letters take 3 to 1002. The broken
    // two-byte sequence therefore sits at 1003 and 1004. The exact expected text shows that none
    // of the letters is quoted back.
    auto result = parse_server_info("[\"" + std::string(1000, 'a') + "\xC3(\",\"2593\",\"5.6.7.8\",\"2594\"]");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 1004");
}

TEST(ParseServerInfoTest, SkipsAnUnknownMemberNestedDeeperThanAnyStack) {
    // 200000 opening brackets are followed by as many closing ones, inside a member the record
    // does not know. Acceptance shows that such a value is skipped without one stack frame per
    // level.
    const std::size_t depth = 200000;
    std::string body = R"({"deep":)";
    body.append(depth, '[');
    body.append(depth, ']');
    body += R"(,"server_ip":"1.2.3.4","server_port":"2593","test_server_ip":"5.6.7.8","test_server_port":"2594"})";
    // After the deep value is skipped, the four known members must still be read into the sample.
    auto result = parse_server_info(body);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, sample);
}

TEST(ParseServerInfoTest, NulEscapeIsDecodedIntoTheValue) {
    // The raw string keeps the backslash escape, so the parser itself does the decoding.
    auto result = parse_server_info(R"(["a\u0000b","2593","5.6.7.8","2594"])");
    ASSERT_TRUE(result) << result.error();
    // The expected value is built with an explicit length of 3, because a C string would end at
    // the NUL and leave just "a".
    EXPECT_EQ(result->server_ip, std::string("a\0b", 3));
}

}  // namespace
}  // namespace morvane
