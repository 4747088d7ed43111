// Start-up checks of a classroom client, in words. libmosquitto reports a
// failed TLS handshake as "A TLS error occurred." or a lost connection,
// whatever went wrong; these checks take the steps one by one with OpenSSL
// so an administrator reads which one failed.

#include "ipc/ClassroomLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace IPCAPI {

namespace {

// OpenSSL's own exit handler frees its locks and tables while a link's thread
// may still be making a client context; our exit asks those threads to stop
// and joins them, so OpenSSL is left to the process's end. Done at load,
// before anything here or in libmosquitto starts OpenSSL.
[[gnu::constructor]] void LeaveOpenSslToTheProcessEnd() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

using Clock = std::chrono::steady_clock;

std::string OpenSslReason()
{
    unsigned long code = ERR_peek_last_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason ? reason : "unknown reason";
}

int Remaining(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    pollfd p = {fd, events, 0};
    for (;;) {
        int rc = poll(&p, 1, Remaining(deadline));
        if (rc > 0)
            return true;
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

// A TCP connection within the deadline; fd < 0 and error in words otherwise.
int ConnectTcp(const ClassroomConfig& config, Clock::time_point deadline, std::string& error)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(config.brokerHost.c_str(), std::to_string(config.brokerPort).c_str(), &hints, &list);
    if (rc != 0) {
        error = "name not resolved: " + config.brokerHost + " (" + gai_strerror(rc) + ")";
        return -1;
    }
    int fd = -1;
    error = "no address of " + config.brokerHost;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        int s = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0)
            continue;
        int result = connect(s, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (result == EINPROGRESS) {
            if (!WaitFor(s, POLLOUT, deadline)) {
                result = ETIMEDOUT;
            } else {
                socklen_t length = sizeof result;
                if (getsockopt(s, SOL_SOCKET, SO_ERROR, &result, &length) != 0)
                    result = errno;
            }
        }
        if (result == 0) {
            fd = s;
        } else {
            error = result == ECONNREFUSED ? std::string("connection refused")
                : result == ETIMEDOUT      ? "no answer (timed out)"
                                           : std::string(std::strerror(result));
            close(s);
        }
    }
    freeaddrinfo(list);
    return fd;
}

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
    void operator()(X509* cert) const { X509_free(cert); }
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// Drives one non-blocking TLS call to its end; its result.
template <typename Step> int Drive(SSL* ssl, int fd, Clock::time_point deadline, Step step)
{
    for (;;) {
        int rc = step();
        if (rc > 0)
            return rc;
        int why = SSL_get_error(ssl, rc);
        short events = why == SSL_ERROR_WANT_READ ? POLLIN : why == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (!events || !WaitFor(fd, events, deadline))
            return rc;
    }
}

bool IsAddress(const std::string& host)
{
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

} // namespace

bool CheckClientCredentials(const ClassroomConfig& config, std::string& error)
{
    if (!CheckPrivateKeyFile(config.keyFile, error))
        return false;
    FILE* in = fopen(config.caFile.c_str(), "re");
    if (!in) {
        error = "cannot read the classroom CA " + config.caFile + ": " + std::strerror(errno);
        return false;
    }
    fclose(in);
    in = fopen(config.certFile.c_str(), "re");
    if (!in) {
        error = "cannot read our certificate " + config.certFile + ": " + std::strerror(errno);
        return false;
    }
    std::unique_ptr<X509, SslFree> cert(PEM_read_X509(in, nullptr, nullptr, nullptr));
    fclose(in);
    if (!cert) {
        error = "our certificate " + config.certFile + " is not a PEM certificate (" + OpenSslReason() + ")";
        return false;
    }
    in = fopen(config.keyFile.c_str(), "re");
    if (!in) {
        error = "cannot read our key " + config.keyFile + ": " + std::strerror(errno);
        return false;
    }
    std::unique_ptr<EVP_PKEY, SslFree> key(PEM_read_PrivateKey(in, nullptr, nullptr, nullptr));
    fclose(in);
    if (!key) {
        error = "our key " + config.keyFile + " is not a PEM private key (" + OpenSslReason() + ")";
        return false;
    }
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        error = "our key " + config.keyFile + " does not match our certificate " + config.certFile;
        return false;
    }
    return true;
}

std::string DiagnoseBrokerConnection(const ClassroomConfig& config, int timeoutMs)
{
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string error;
    int fd = ConnectTcp(config, deadline, error);
    if (fd < 0)
        return error;
    std::unique_ptr<SSL_CTX, SslFree> ctx(SSL_CTX_new(TLS_client_method()));
    std::unique_ptr<SSL, SslFree> ssl;
    if (ctx && SSL_CTX_load_verify_locations(ctx.get(), config.caFile.c_str(), nullptr) == 1) {
        // our own certificate as in a real connection, so the broker judges it too
        if (SSL_CTX_use_certificate_file(ctx.get(), config.certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx.get(), config.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            ERR_clear_error();
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
        ssl.reset(SSL_new(ctx.get()));
    }
    if (!ssl) {
        close(fd);
        return "cannot read the classroom CA " + config.caFile + " (" + OpenSslReason() + ")";
    }
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
    if (IsAddress(config.brokerHost)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, config.brokerHost.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl.get(), config.brokerHost.c_str());
        X509_VERIFY_PARAM_set1_host(param, config.brokerHost.c_str(), 0);
    }
    SSL_set_fd(ssl.get(), fd);
    std::string words;
    int rc = Drive(ssl.get(), fd, deadline, [&] { return SSL_connect(ssl.get()); });
    if (rc <= 0) {
        long verify = SSL_get_verify_result(ssl.get());
        if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
            words = "the host name " + config.brokerHost + " does not match the broker's certificate";
        else if (verify != X509_V_OK)
            words = std::string("the broker's certificate is not signed by the classroom CA (") +
                X509_verify_cert_error_string(verify) + ")";
        else if (Remaining(deadline) == 0)
            words = "the TLS handshake got no answer in time";
        else
            words = "the TLS handshake failed (" + OpenSslReason() + ")";
    } else {
        // Under TLS 1.3 the broker judges our certificate after our side is
        // done: a refusal comes as an alert shortly after. Waiting for the
        // first byte costs nothing, the broker sends none before our CONNECT.
        Clock::time_point alertDeadline = std::min(deadline, Clock::now() + std::chrono::milliseconds(500));
        char byte;
        rc = Drive(ssl.get(), fd, alertDeadline, [&] { return SSL_read(ssl.get(), &byte, 1); });
        int why = SSL_get_error(ssl.get(), rc);
        if (rc <= 0 && why == SSL_ERROR_SSL)
            words = "the broker refused our certificate (" + OpenSslReason() + ")";
        else if (rc <= 0 && why == SSL_ERROR_ZERO_RETURN)
            words = "the broker closed the connection after the TLS handshake";
        ERR_clear_error();
    }
    close(fd);
    return words;
}

} // namespace IPCAPI
