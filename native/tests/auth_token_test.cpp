/*
 * Checks the signed authentication token, which has three colon-separated fields: Unix seconds, a
 * 32-hex-digit version 4 UUID nonce and a 64-hex-digit signature. The tests check that
 * build_auth_token signs with the compiled-in key through make_auth_token, and that the signature
 * equals an HMAC computed separately by the openssl command line. They also check that two tokens
 * made in the same second differ. The last tests check unix_seconds and random_uuid_v4 on their
 * own.
 */
#include "game/auth_token.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <regex>

#include "temp_dir.hpp"

namespace morvane {
namespace {

// Splits at every separator and keeps empty pieces: "a::b" gives three parts, "" gives one empty
// part, and a trailing separator adds an empty last part. The token tests rely on this to count
// exactly three fields.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        // When no separator remains, end is npos, and substr clamps the length to the rest of the
        // text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Runs a command line of the test and gives its standard output without the line end.
std::string run(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    // A failed popen gives an empty string, which the 64-character size checks of the callers then
    // reject.
    if (!pipe) return {};
    std::string out;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string last_field(const std::string& openssl_line) {
    // Takes the text after the last space, which is where openssl dgst prints the hex digest. With
    // no space, rfind gives npos and npos + 1 wraps to 0, so the whole line comes back.
    return openssl_line.substr(openssl_line.rfind(' ') + 1);
}

Nonce nonce_from_hex(const std::string& hex) {
    Nonce nonce{};
    for (std::size_t i = 0; i < nonce.size(); ++i) {
        // Reads two hex digits per byte from the front of hex. The text must hold at least twice
        // nonce.size() digits, and std::stoul throws on a pair it cannot parse.
        nonce[i] = static_cast<unsigned char>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    return nonce;
}

TEST(AuthTokenTest, HasSecondsAVersion4NonceAndASignature) {
    // Reading the clock on both sides of the build bounds the seconds field, however long the
    // build takes.
    const auto before = unix_seconds(std::chrono::system_clock::now());
    auto token = build_auth_token();
    const auto after = unix_seconds(std::chrono::system_clock::now());
    ASSERT_TRUE(token) << token.error();
    const auto parts = split(*token, ':');
    ASSERT_EQ(parts.size(), 3u) << *token;

    EXPECT_TRUE(std::regex_match(parts[0], std::regex("[1-9][0-9]*"))) << parts[0];
    const auto seconds = std::stoull(parts[0]);
    EXPECT_GE(seconds, *before);
    EXPECT_LE(seconds, *after);

    ASSERT_TRUE(std::regex_match(parts[1], std::regex("[0-9a-f]{32}"))) << parts[1];
    // Hex digit 12 is the high nibble of byte 6, where version 4 puts 4. Digit 16 is the high
    // nibble of byte 8, whose top bits 10 allow only 8, 9, a or b.
    EXPECT_EQ(parts[1][12], '4');                                             // version
    EXPECT_NE(std::string("89ab").find(parts[1][16]), std::string::npos);     // variant 10
    EXPECT_TRUE(std::regex_match(parts[2], std::regex("[0-9a-f]{64}"))) << parts[2];
    // The fixed parts add up to 98: one colon, 32 nonce digits, another colon and 64 signature
    // digits. With a 10-digit seconds field the token is therefore 108 characters.
    EXPECT_EQ(token->size(), parts[0].size() + 98);
}

TEST(AuthTokenTest, IsSignedWithTheCompiledInKey) {
    auto token = build_auth_token();
    ASSERT_TRUE(token);
    const auto parts = split(*token, ':');
    ASSERT_EQ(parts.size(), 3u);
    // Rebuilding the token from its own seconds and nonce with auth_key_input() must give the same
    // text, which shows that build_auth_token signs with that key.
    EXPECT_EQ(*token, make_auth_token(std::stoull(parts[0]), nonce_from_hex(parts[1]), auth_key_input()));
}

TEST(AuthTokenTest, SignatureMatchesAnIndependentHmac) {
    // A key of the test, not the deployment's: it may appear on a command line.
    AuthKeyInput key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(0xA0 + i * 3);
    const Nonce nonce = nonce_from_hex("0f1e2d3c4b5a49788796a5b4c3d2e1f0");
    const std::string token = make_auth_token(1715940000, nonce, key);

    const std::string message = "1715940000:0f1e2d3c4b5a49788796a5b4c3d2e1f0";
    ASSERT_TRUE(token.starts_with(message + ":")) << token;

    testing::TempDir dir;
    const auto key_file = dir.write("key.bin", std::string(reinterpret_cast<const char*>(key.data()), key.size()));
    const auto message_file = dir.write("message.txt", message);
    // openssl receives the SHA-256 of the key file as its HMAC key. The test therefore expects an
    // HMAC-SHA256 over "seconds:nonce" keyed by the digest of the key bytes, not by the bytes
    // themselves.
    const std::string key_digest = last_field(run("openssl dgst -sha256 '" + key_file.string() + "'"));
    // The length check stops the test early when openssl is absent or prints nothing usable.
    ASSERT_EQ(key_digest.size(), 64u);
    const std::string expected = last_field(
        run("openssl dgst -sha256 -mac HMAC -macopt hexkey:" + key_digest + " '" + message_file.string() + "'"));
    ASSERT_EQ(expected.size(), 64u);
    EXPECT_EQ(token, message + ":" + expected);
}

TEST(AuthTokenTest, TwoTokensInOneSecondDiffer) {
    // Five attempts allow for the second turning between the two builds. Within one second only
    // the random nonce can make the tokens differ, and a different nonce must also change the
    // signature.
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto first = build_auth_token();
        auto second = build_auth_token();
        ASSERT_TRUE(first && second);
        const auto a = split(*first, ':');
        const auto b = split(*second, ':');
        if (a[0] != b[0]) continue;  // the second turned between them; try again
        EXPECT_NE(a[1], b[1]);
        EXPECT_NE(a[2], b[2]);
        return;
    }
    FAIL() << "no two tokens within one second";
}

TEST(UnixSecondsTest, DropsFractionsAndRefusesTimesBeforeTheEpoch) {
    using std::chrono::system_clock;
    using namespace std::chrono_literals;
    EXPECT_EQ(unix_seconds(system_clock::time_point{}), 0u);
    // Fractions are dropped, not rounded: 1999 ms gives 1 second.
    EXPECT_EQ(unix_seconds(system_clock::time_point{1999ms}), 1u);
    EXPECT_EQ(unix_seconds(system_clock::time_point{1715940000s}), 1715940000u);
    // One second before the epoch gives an error value instead of a count.
    auto before = unix_seconds(system_clock::time_point{-1s});
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error(), "Time went backwards");
}

TEST(RandomUuidTest, CarriesVersionAndVariantBits) {
    // Repeated 64 times because the checked bits sit among random bytes. Byte 6's high nibble must
    // be 4, and byte 8's top two bits must be binary 10, which is 2.
    for (int i = 0; i < 64; ++i) {
        auto uuid = random_uuid_v4();
        ASSERT_TRUE(uuid);
        EXPECT_EQ((*uuid)[6] >> 4, 4);
        EXPECT_EQ((*uuid)[8] >> 6, 2);
    }
}

}  // namespace
}  // namespace morvane
