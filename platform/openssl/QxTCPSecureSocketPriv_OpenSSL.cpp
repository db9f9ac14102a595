#include "openssl/QxTCPSecureSocketPriv_OpenSSL.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/system/QxMonotonicTime.h"
#include "network/socket/QxSSLRootCertificateProvider.h"
#include "openssl/QxOpenSSLUtilities.h"
#include "openssl/QxSSLService.h"

namespace {

constexpr const char* kTCPSecureSocketPrivOpenSSLTag = "CQXTCPSecureSocketPriv_OpenSSL";
constexpr uint32_t kBufferSize = 4096;

uint64_t NowMs() { return QxGetMonotonicTimeUs() / 1000; }

bool IsWantReadOrWrite(int error) { return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE; }

}  // namespace

CQXTCPSecureSocketPriv_OpenSSL::CQXTCPSecureSocketPriv_OpenSSL(const CQXString& host, uint16_t port)
    : m_host(host), m_port(port) {
  CQXSSLService::GetInstance();
  SetUpTLS();
  m_base = CQXTCPSocket::Create(host, port);
  m_buffer.resize(kBufferSize);
}

CQXTCPSecureSocketPriv_OpenSSL::~CQXTCPSecureSocketPriv_OpenSSL() {
  std::lock_guard<std::mutex> lock(m_mutex);
  DisconnectLocked();
  // The session owns both BIOs.
  SSL_free(m_session);
  SSL_CTX_free(m_context);
}

bool CQXTCPSecureSocketPriv_OpenSSL::SetUpTLS() {
  m_context = CQXOpenSSLUtilities::CreateClientContext();
  if (m_context == nullptr) {
    ReportError("SSL_CTX_new()");
    return false;
  }
  m_readBio = BIO_new(BIO_s_mem());
  m_writeBio = BIO_new(BIO_s_mem());
  m_session = SSL_new(m_context);
  if (m_readBio == nullptr || m_writeBio == nullptr || m_session == nullptr) {
    ReportError("SSL_new()");
    BIO_free(m_readBio);
    BIO_free(m_writeBio);
    SSL_free(m_session);
    m_readBio = m_writeBio = nullptr;
    m_session = nullptr;
    return false;
  }
  BIO_set_mem_eof_return(m_readBio, -1);
  BIO_set_mem_eof_return(m_writeBio, -1);
  SSL_set_bio(m_session, m_readBio, m_writeBio);
  SSL_set_connect_state(m_session);
  return true;
}

void CQXTCPSecureSocketPriv_OpenSSL::ReportError(const char* operation) {
  const unsigned long error = ERR_get_error();
  const char* reason = error != 0 ? ERR_reason_error_string(error) : nullptr;
  QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug,
         "%s operation did not complete due to the following: %s", operation,
         reason != nullptr ? reason : "unknown error");
  ERR_clear_error();
}

bool CQXTCPSecureSocketPriv_OpenSSL::ConfigureVerification() {
  CQXSSLRootCertificateProvider* provider = CQXSSLRootCertificateProvider::GetInstance();
  const CQXString bundlePath = provider->GetRootCertificateBundleFilePath();
  if (!bundlePath.IsEmpty()) {
    if (SSL_CTX_load_verify_locations(m_context, bundlePath.GetCString(), nullptr) != 1) {
      ReportError("SSL_CTX_load_verify_locations");
    }
  } else if (X509_STORE* store = CQXOpenSSLUtilities::CreateCertificateStore()) {
    SSL_CTX_set_cert_store(m_context, store);
  } else {
    // Nothing can verify the peer then, so the handshake below fails.
    QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug, "No SSL Cert found for Socket Communication.");
  }

  // The host must be named by the certificate itself (a wildcard stands for one label only); a
  // dotted IPv4 host must be among the certificate's IP addresses.
  X509_VERIFY_PARAM* parameters = SSL_get0_param(m_session);
  X509_VERIFY_PARAM_set_hostflags(parameters, 0);
  const bool isAddress = CQXOpenSSLUtilities::IsIPv4Address(m_host);
  const int set = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(parameters, m_host.GetCString())
                            : X509_VERIFY_PARAM_set1_host(parameters, m_host.GetCString(), 0);
  if (set != 1 || m_host.IsEmpty()) {
    ReportError(isAddress ? "X509_VERIFY_PARAM_set1_ip_asc" : "X509_VERIFY_PARAM_set1_host");
    return false;
  }
  // A server that hosts several names chooses its certificate by this one. An address is never sent
  // as a name (the extension carries host names only).
  if (!isAddress && SSL_set_tlsext_host_name(m_session, m_host.GetCString()) != 1) {
    ReportError("SSL_set_tlsext_host_name");
    return false;
  }
  SSL_set_verify(m_session, SSL_VERIFY_PEER, nullptr);
  return true;
}

bool CQXTCPSecureSocketPriv_OpenSSL::Connect() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_connected.load()) {
    QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug, "Secure socket already connected");
    return false;
  }
  bool connected = false;
  if (m_session != nullptr && ConfigureVerification() && m_base->Connect()) {
    m_base->SetBlocking(false);
    timeval timeout{0, 100000};
    m_base->SetOption(SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    connected = Handshake();
    if (!connected) {
      m_base->Disconnect();
    }
  }
  if (!connected) {
    QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug, "Secure socket could not connect to host %s:%d.",
           m_host.GetCString(), static_cast<int>(m_port));
    return false;
  }
  m_connected.store(true);
  return true;
}

bool CQXTCPSecureSocketPriv_OpenSSL::Handshake() {
  const uint64_t start = NowMs();
  for (uint64_t elapsed = 0; elapsed < m_timeoutMs.load(); elapsed = NowMs() - start) {
    // A peer that closed or failed ends the handshake now rather than at the time-out.
    const IQXSocket::Status flushed = FlushWriteBio();
    const IQXSocket::Status filled = flushed == IQXSocket::Success ? FillReadBio() : flushed;
    if (filled != IQXSocket::Success && filled != IQXSocket::WouldBlock) {
      QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug,
             "%s operation did not complete due to the following: %s", "SSL_do_handshake()",
             "connection closed by peer");
      return false;
    }
    ERR_clear_error();
    const int result = SSL_do_handshake(m_session);
    if (result == 1) {
      QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug, "Secure socket handshake successful");
      // The last handshake message may still be waiting in the write BIO.
      FlushWriteBio();
      X509* certificate = SSL_get1_peer_certificate(m_session);
      if (certificate == nullptr) {
        QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug, "Server did not provide a certificate.");
        return false;
      }
      X509_free(certificate);
      const long verification = SSL_get_verify_result(m_session);
      if (verification != X509_V_OK) {
        QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug, "Certificate verification error: %s",
               X509_verify_cert_error_string(verification));
        return false;
      }
      return true;
    }
    const int error = SSL_get_error(m_session, result);
    if (!IsWantReadOrWrite(error)) {
      ReportError("SSL_do_handshake()");
      const long verification = SSL_get_verify_result(m_session);
      if (verification != X509_V_OK) {
        QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug, "Certificate verification error: %s",
               X509_verify_cert_error_string(verification));
      }
      // Whatever alert the session produced goes to the peer before the socket closes.
      FlushWriteBio();
      return false;
    }
    // Nothing happens until the peer answers: what the session wrote goes out now, and the loop
    // sleeps on the socket instead of spinning a core for the whole time-out.
    if (error == SSL_ERROR_WANT_READ && BIO_ctrl_pending(m_readBio) == 0 && FlushWriteBio() == IQXSocket::Success) {
      const uint64_t timeout = m_timeoutMs.load();
      const uint64_t left = timeout - std::min<uint64_t>(NowMs() - start, timeout);
      m_base->WaitForInput(static_cast<int32_t>(std::min<uint64_t>(left, std::numeric_limits<int32_t>::max())));
    }
  }
  QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug, "Secure socket timed out trying to connect to %s:%d",
         m_host.GetCString(), static_cast<int>(m_port));
  return false;
}

IQXSocket::Status CQXTCPSecureSocketPriv_OpenSSL::FlushWriteBio() {
  size_t pending = BIO_ctrl_pending(m_writeBio);
  while (pending > 0) {
    const int chunk = static_cast<int>(std::min<size_t>(pending, kBufferSize));
    const int taken = BIO_read(m_writeBio, m_buffer.data(), chunk);
    if (taken <= 0) {
      ReportError("BIO_read()");
      return IQXSocket::Error;
    }
    QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug, "Sending %d encrypted bytes over the base socket.",
           taken);
    // The bytes have left the BIO, so a full socket buffer is waited out (within the time-out)
    // rather than losing them.
    uint32_t offset = 0;
    const uint64_t start = NowMs();
    while (offset < static_cast<uint32_t>(taken)) {
      uint32_t sent = 0;
      const IQXSocket::Status status = m_base->Send(m_buffer.data() + offset, taken - offset, &sent);
      offset += sent;
      if (offset == static_cast<uint32_t>(taken)) {
        break;
      }
      if ((status != IQXSocket::Success && status != IQXSocket::WouldBlock) || NowMs() - start >= m_timeoutMs.load()) {
        QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug,
               "Error sending encrypted data over base socket.  Expected %d but sent %d.", taken,
               static_cast<int>(offset));
        return IQXSocket::Error;
      }
      if (sent == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    pending = BIO_ctrl_pending(m_writeBio);
  }
  return IQXSocket::Success;
}

IQXSocket::Status CQXTCPSecureSocketPriv_OpenSSL::FillReadBio() {
  uint32_t received = 0;
  const IQXSocket::Status status = m_base->Receive(m_buffer.data(), kBufferSize, &received);
  if ((status != IQXSocket::Success && status != IQXSocket::WouldBlock) || received == 0) {
    return status;
  }
  QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug,
         "Received %d encrypted bytes on the base socket from host %s.", static_cast<int>(received),
         m_host.GetCString());
  if (BIO_write(m_readBio, m_buffer.data(), static_cast<int>(received)) != static_cast<int>(received)) {
    ReportError("BIO_write()");
    return IQXSocket::Error;
  }
  QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug, "%d Encrypted bytes were written by the write bio.",
         static_cast<int>(received));
  return IQXSocket::Success;
}

IQXSocket::Status CQXTCPSecureSocketPriv_OpenSSL::Pump() {
  const IQXSocket::Status status = FlushWriteBio();
  if (status != IQXSocket::Success && status != IQXSocket::WouldBlock) {
    return status;
  }
  return FillReadBio();
}

IQXSocket::Status CQXTCPSecureSocketPriv_OpenSSL::Send(const void* data, uint32_t size, uint32_t* sent) {
  if (sent != nullptr) {
    *sent = 0;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_connected.load()) {
    return IQXSocket::NotConnected;
  }
  if (m_endStatus != IQXSocket::Success) {
    DisconnectLocked();
    return m_endStatus;
  }
  IQXSocket::Status status = Pump();
  if (status != IQXSocket::Success && status != IQXSocket::WouldBlock) {
    DisconnectLocked();
    return status;
  }
  if (size == 0) {
    return IQXSocket::Success;
  }
  ERR_clear_error();
  const int written = SSL_write(m_session, data, static_cast<int>(size));
  if (written > 0 && static_cast<uint32_t>(written) == size) {
    QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug,
           "Successfully sent %d byte(s) over secure socket connected to %s:%d.", written, m_host.GetCString(),
           static_cast<int>(m_port));
    m_bytesSent.fetch_add(size);
    if (sent != nullptr) {
      *sent = size;
    }
    status = FlushWriteBio();
    if (status != IQXSocket::Success && status != IQXSocket::WouldBlock) {
      DisconnectLocked();
    }
    return status;
  }
  if (written > 0) {
    return status;
  }
  if (written < 0 && IsWantReadOrWrite(SSL_get_error(m_session, written))) {
    return IQXSocket::WouldBlock;
  }
  ReportError("SSL_write()");
  DisconnectLocked();
  return written == 0 ? IQXSocket::Closed : IQXSocket::Error;
}

IQXSocket::Status CQXTCPSecureSocketPriv_OpenSSL::Receive(void* buffer, uint32_t capacity, uint32_t* received) {
  if (received != nullptr) {
    *received = 0;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_connected.load()) {
    return IQXSocket::NotConnected;
  }
  IQXSocket::Status status = m_endStatus;
  if (status == IQXSocket::Success) {
    status = Pump();
    if (status != IQXSocket::Success && status != IQXSocket::WouldBlock) {
      m_endStatus = status;
    }
  }
  // Decrypted bytes that an earlier, smaller read left inside the session count as pending too;
  // and records that arrived before the connection ended are still delivered before the end is.
  const bool pending = BIO_ctrl_pending(m_readBio) > 0 || SSL_pending(m_session) > 0;
  if (buffer == nullptr || capacity == 0 || !pending) {
    if (m_endStatus != IQXSocket::Success) {
      DisconnectLocked();
    }
    return status;
  }
  ERR_clear_error();
  const int count = SSL_read(m_session, buffer, static_cast<int>(std::min<uint32_t>(capacity, 0x7FFFFFFF)));
  if (count > 0) {
    QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug, "Reading %d unencrypted bytes from read bio.", count);
    QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug,
           "Successfully received %u byte(s) over secure socket connected to %s:%d.", static_cast<unsigned>(count),
           m_host.GetCString(), static_cast<int>(m_port));
    m_bytesReceived.fetch_add(static_cast<uint64_t>(count));
    if (received != nullptr) {
      *received = static_cast<uint32_t>(count);
    }
    return IQXSocket::Success;
  }
  const int error = SSL_get_error(m_session, count);
  if (IsWantReadOrWrite(error)) {
    // A record still incomplete when the connection ended will never complete.
    if (m_endStatus != IQXSocket::Success) {
      DisconnectLocked();
      return m_endStatus;
    }
    return IQXSocket::WouldBlock;
  }
  if (error == SSL_ERROR_ZERO_RETURN) {
    // The peer's close notification: an orderly end, not a failure.
    DisconnectLocked();
    return IQXSocket::Closed;
  }
  ReportError("SSL_read()");
  DisconnectLocked();
  return IQXSocket::Error;
}

bool CQXTCPSecureSocketPriv_OpenSSL::Disconnect() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return DisconnectLocked();
}

bool CQXTCPSecureSocketPriv_OpenSSL::DisconnectLocked() {
  if (m_connected.exchange(false) && m_session != nullptr && m_base->IsConnected()) {
    // The close notification goes out before the descriptor closes.
    ERR_clear_error();
    if (SSL_shutdown(m_session) < 0) {
      ReportError("SSL_shutdown()");
    }
    FlushWriteBio();
  }
  const bool result = m_base->Disconnect();
  if (!result) {
    QX_LOG(kTCPSecureSocketPrivOpenSSLTag, CQXLogSeverity::Debug, "Error disconnecting base TCP socket.");
  }
  return result;
}

bool CQXTCPSecureSocketPriv_OpenSSL::SetBlocking(bool enabled) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_base->SetBlocking(enabled);
}

void CQXTCPSecureSocketPriv_OpenSSL::Interrupt() {
  // Not under the lock, which a connect holds for its whole handshake: the plain socket's interrupt
  // is safe from any thread, and the plain socket lives as long as this object.
  m_base->Interrupt();
}

bool CQXTCPSecureSocketPriv_OpenSSL::WaitForInput(int32_t timeoutMs) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_connected.load()) {
      return false;
    }
    // Bytes already inside the session, or an end not reported yet, are there without waiting.
    if (m_endStatus != IQXSocket::Success || BIO_ctrl_pending(m_readBio) > 0 || SSL_pending(m_session) > 0) {
      return true;
    }
  }
  // The plain socket's wait touches only its atomic descriptor, so it runs without the lock and a
  // sender on another thread is not held up meanwhile.
  return m_base->WaitForInput(timeoutMs);
}

std::unique_ptr<CQXTCPSecureSocketPriv> QxCreateTCPSecureSocketPriv(const CQXString& host, uint16_t port) {
  return std::make_unique<CQXTCPSecureSocketPriv_OpenSSL>(host, port);
}
