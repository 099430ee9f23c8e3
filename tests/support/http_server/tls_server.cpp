/*
 * Answers HTTPS on loopback with a certificate made at start-up and signed by its own key, so a
 * client that verifies certificates has no reason to trust it. Each connection does a handshake,
 * reads once, gets a fixed reply and ends. Connections and completed handshakes are counted apart,
 * which shows whether a client connected but turned the certificate down.
 */
#include "http_server/tls_server.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>

#include "http_server/wire.h"

namespace korvenal::test {
namespace {

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct CtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

std::unique_ptr<X509, X509Deleter> self_signed(EVP_PKEY* key) {
  std::unique_ptr<X509, X509Deleter> cert(X509_new());
  // The field counts from zero, so 2 means X.509 version 3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Valid from an hour ago until a day ahead, which tolerates a client clock that runs a little
  // behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name, which makes the certificate self-issued. Signing comes
  // last because the signature covers all the fields set above.
  X509_set_issuer_name(cert.get(), name);
  X509_sign(cert.get(), key, EVP_sha256());
  return cert;
}

std::unique_ptr<SSL_CTX, CtxDeleter> server_context() {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_EC_gen("P-256"));
  const auto cert = self_signed(key.get());
  std::unique_ptr<SSL_CTX, CtxDeleter> ctx(SSL_CTX_new(TLS_server_method()));
  // The context takes its own references, so the local key and certificate can be freed on return.
  SSL_CTX_use_certificate(ctx.get(), cert.get());
  SSL_CTX_use_PrivateKey(ctx.get(), key.get());
  return ctx;
}

constexpr std::string_view kReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

}  // namespace

struct UntrustedTlsServer::State {
  std::unique_ptr<SSL_CTX, CtxDeleter> ctx = server_context();
  // Atomic because connection handlers raise it while a test may be reading it.
  std::atomic<int> handshakes = 0;
  wire::Acceptor acceptor;  // last: stops before the rest goes

  State() : acceptor([this](int fd) { serve(fd); }) {}

  void serve(int fd) {
    std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(ctx.get()));
    // SSL_set_fd does not hand over the socket, so freeing ssl leaves it open.
    SSL_set_fd(ssl.get(), fd);
    // A failed handshake, as when the client rejects the certificate, ends here uncounted.
    if (SSL_accept(ssl.get()) != 1) return;
    ++handshakes;
    char request[4096];
    // What was asked does not matter; any data gets the same reply.
    if (SSL_read(ssl.get(), request, sizeof request) <= 0) return;
    SSL_write(ssl.get(), kReply.data(), static_cast<int>(kReply.size()));
    SSL_shutdown(ssl.get());
  }
};

UntrustedTlsServer::UntrustedTlsServer() : state_(std::make_unique<State>()) {}

UntrustedTlsServer::~UntrustedTlsServer() {
  state_->acceptor.stop();
}

std::uint16_t UntrustedTlsServer::port() const {
  return state_->acceptor.port();
}

std::string UntrustedTlsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

int UntrustedTlsServer::connection_count() const {
  return state_->acceptor.connection_count();
}

int UntrustedTlsServer::handshake_count() const {
  return state_->handshakes;
}

}  // namespace korvenal::test
