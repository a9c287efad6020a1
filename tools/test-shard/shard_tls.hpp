#pragma once
// HTTPS for the test-shard program: the certificate it shows, and optionally another one that it
// shows on the connections opened once the file map has been served. The page asks for the map
// and the native side makes the later requests on connections of its own, so the two TLS stacks
// of the launcher can meet different certificates on one road.
#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace morvane::testing {

// A certificate and its private key, read from one PEM file.
class TlsIdentity {
public:
    static std::expected<TlsIdentity, std::string> load(const std::filesystem::path& pem);
    X509* certificate() const { return certificate_.get(); }
    EVP_PKEY* key() const { return key_.get(); }

private:
    struct FreeCertificate {
        void operator()(X509* x) const { X509_free(x); }
    };
    struct FreeKey {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };
    std::unique_ptr<X509, FreeCertificate> certificate_;
    std::unique_ptr<EVP_PKEY, FreeKey> key_;
};

// Which certificate a new connection gets. Outlives the server it is given to.
struct TlsChoice {
    TlsIdentity first;
    std::optional<TlsIdentity> after_map;  // none: `first` for every connection
    std::atomic<bool> map_served{false};
};

// An HTTPS server showing the choice's certificates, or the reason it cannot be made.
std::expected<std::unique_ptr<httplib::Server>, std::string> make_tls_server(TlsChoice& choice);

}  // namespace morvane::testing
