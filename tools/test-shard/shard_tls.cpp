/*
 * Loads a certificate and its matching private key from one PEM file and builds an httplib HTTPS
 * server that presents them. make_tls_server puts `first` on the SSL context and, when `after_map`
 * is set, registers pick_certificate with a pointer to the TlsChoice, so the choice must outlive
 * the server. At each handshake that callback reads `map_served` and, once it is true, gives that
 * connection the later identity instead. OpenSSL failures become readable strings through
 * openssl_failure, which takes one queued error and then clears the queue.
 */
#include "shard_tls.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

namespace morvane::testing {

namespace {

// The reason OpenSSL recorded last, after what we were doing.
std::string openssl_failure(const std::string& doing) {
    char reason[256] = "no reason given";
    // ERR_get_error pops one code from this thread's queue; clearing afterwards keeps leftover
    // codes out of the next failure's message.
    if (const unsigned long code = ERR_get_error(); code != 0)
        ERR_error_string_n(code, reason, sizeof reason);
    ERR_clear_error();
    return doing + ": " + reason;
}

// Called at every handshake, before the certificate goes out: once the map has been served, the
// connection shows the later certificate.
int pick_certificate(SSL* ssl, void* arg) {
    const auto& choice = *static_cast<const TlsChoice*>(arg);
    // Returning 1 without touching the connection keeps the certificate set on the context,
    // `first`.
    if (!choice.map_served.load()) return 1;
    const TlsIdentity& later = *choice.after_map;
    const bool used = SSL_use_certificate(ssl, later.certificate()) == 1 &&
                      SSL_use_PrivateKey(ssl, later.key()) == 1;
    // A 0 from this callback makes OpenSSL fail the handshake, so a rejected swap aborts the
    // connection instead of silently showing `first`.
    return used ? 1 : 0;
}

}  // namespace

std::expected<TlsIdentity, std::string> TlsIdentity::load(const std::filesystem::path& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(pem.c_str(), "r"), &BIO_free);
    if (!in) return std::unexpected(openssl_failure("cannot open " + pem.string()));
    TlsIdentity identity;
    identity.certificate_.reset(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
    if (!identity.certificate_)
        return std::unexpected(openssl_failure("no certificate in " + pem.string()));
    // Reads from the same BIO, past the certificate, so the file must hold the certificate before
    // the key.
    identity.key_.reset(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
    if (!identity.key_)
        return std::unexpected(openssl_failure("no private key after the certificate in " + pem.string()));
    if (X509_check_private_key(identity.certificate(), identity.key()) != 1)
        return std::unexpected(
            openssl_failure("the key in " + pem.string() + " does not belong to its certificate"));
    return identity;
}

std::expected<std::unique_ptr<httplib::Server>, std::string> make_tls_server(TlsChoice& choice) {
    std::string failure;
    // The callback runs on the server's SSL_CTX during construction; `failure` is captured by
    // reference to carry its reason out.
    auto server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& context) {
        if (SSL_CTX_use_certificate(&context, choice.first.certificate()) != 1 ||
            SSL_CTX_use_PrivateKey(&context, choice.first.key()) != 1) {
            failure = openssl_failure("cannot use the certificate");
            return false;
        }
        if (choice.after_map) SSL_CTX_set_cert_cb(&context, pick_certificate, &choice);
        return true;
    });
    // An empty `failure` means setup failed outside the callback, so the reason is taken from
    // OpenSSL's queue instead.
    if (!server->is_valid())
        return std::unexpected(failure.empty() ? openssl_failure("cannot set up TLS") : failure);
    return server;
}

}  // namespace morvane::testing
