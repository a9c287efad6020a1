/*
 * Builds the client's sign-in token "seconds:nonce:signature". The current time becomes whole Unix
 * seconds and a random version-4 UUID serves as the nonce; these two form the message. The message
 * is signed with HMAC-SHA256, keyed by the SHA-256 digest of the key input. build_auth_token
 * chains these steps and passes either failure on as text.
 */
#include "game/auth_token.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <span>

#include "text/hex.hpp"

namespace morvane {

std::expected<std::uint64_t, std::string> unix_seconds(std::chrono::system_clock::time_point now) {
    const auto since_epoch = now.time_since_epoch();
    // A moment before the epoch has a negative count, which the unsigned result cannot hold.
    if (since_epoch < std::chrono::system_clock::duration::zero()) {
        return std::unexpected(std::string(time_went_backwards_text));
    }
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

std::expected<Nonce, std::string> random_uuid_v4() {
    Nonce bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return std::unexpected(std::string(random_source_failed_text));
    }
    // Keeps the low nibble and sets the high one to 4; for example 0xA7 becomes 0x47.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    // Sets the top two bits to 10; for example 0xFF becomes 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 10
    return bytes;
}

std::string make_auth_token(std::uint64_t seconds, const Nonce& nonce,
                            const AuthKeyInput& key_input) {
    // The nonce gives 32 lowercase hex digits, for example "42:" followed by those digits.
    const std::string message = fmt::format("{}:{}", seconds, lowercase_hex(nonce));

    unsigned char key[EVP_MAX_MD_SIZE];
    unsigned int key_size = 0;
    // The HMAC key is the digest of the key input, not the input itself; key_size becomes 32.
    EVP_Digest(key_input.data(), key_input.size(), key, &key_size, EVP_sha256(), nullptr);

    unsigned char signature[EVP_MAX_MD_SIZE];
    unsigned int signature_size = 0;
    HMAC(EVP_sha256(), key, static_cast<int>(key_size),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), signature,
         &signature_size);
    // Wipes the derived key before the buffer leaves scope.
    OPENSSL_cleanse(key, sizeof key);

    // Appends 64 hex digits of signature after a second colon.
    return fmt::format("{}:{}", message, lowercase_hex(std::span(signature, signature_size)));
}

std::expected<std::string, std::string> build_auth_token() {
    auto seconds = unix_seconds(std::chrono::system_clock::now());
    if (!seconds) return std::unexpected(seconds.error());
    auto nonce = random_uuid_v4();
    if (!nonce) return std::unexpected(nonce.error());
    return make_auth_token(*seconds, *nonce, auth_key_input());
}

}  // namespace morvane
