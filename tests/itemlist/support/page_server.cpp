/*
 * Runs a cpp-httplib server on a loopback port in a background thread. It answers every GET with
 * what the caller's Answer function returns and records each request target under a mutex. For
 * https it first makes a self-signed P-256 certificate for the given host and writes it as PEM to
 * a scratch folder. clientSettings can then point a client at both the port and that CA file.
 */
#include "page_server.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "support/scratch_folder.h"

namespace mirabex::testing {

struct PageServer::Impl {
  Answer answer;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  std::optional<ScratchFolder> caFolder;
  std::string caFile;
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  mutable std::mutex mutex;
  std::vector<std::string> targets;

  // The certificate is its own issuer and is marked CA:TRUE with a matching subject alternative
  // name, so a client given this file as its CA accepts the server for that host. Its validity
  // runs from an hour before now to an hour after.
  void makeCertificate(const std::string& host) {
    key = EVP_EC_gen("P-256");
    certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const std::string altName = "DNS:" + host;
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, altName.c_str()},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
      X509_add_ext(certificate, extension, -1);
      // X509_add_ext keeps its own copy, so the extension made on each pass is freed here.
      X509_EXTENSION_free(extension);
    }
    X509_sign(certificate, key, EVP_sha256());
    caFolder.emplace("mirabex-page-server");
    caFile = (caFolder->fsPath() / (host + ".pem")).string();
    FILE* file = std::fopen(caFile.c_str(), "w");
    PEM_write_X509(file, certificate);
    std::fclose(file);
  }
};

PageServer::PageServer(Answer answer, const std::string& tlsHost) : m_impl(std::make_unique<Impl>()) {
  m_impl->answer = std::move(answer);
  if (tlsHost.empty()) {
    m_impl->server = std::make_unique<httplib::Server>();
  } else {
    m_impl->makeCertificate(tlsHost);
    m_impl->server = std::make_unique<httplib::SSLServer>(m_impl->certificate, m_impl->key);
  }
  // The pattern matches every path. The handler holds the raw Impl pointer, which stays valid
  // until the destructor has stopped the server.
  m_impl->server->Get(".*", [impl = m_impl.get()](const httplib::Request& request, httplib::Response& response) {
    const std::string& target = request.target;
    {
      std::lock_guard lock(impl->mutex);
      impl->targets.push_back(target);
    }
    response.set_content(impl->answer(target), "text/html");
  });
  // Binding happens before the thread starts, so the port is known and accepting by the time the
  // constructor returns.
  m_impl->port = m_impl->server->bind_to_any_port("127.0.0.1");
  if (m_impl->port <= 0) throw std::runtime_error("the page server could not listen on loopback");
  m_impl->thread = std::thread([impl = m_impl.get()] { impl->server->listen_after_bind(); });
}

PageServer::~PageServer() {
  m_impl->server->stop();
  m_impl->thread.join();
  // The server is stopped, joined and released before the certificate and key it was built from
  // are freed.
  m_impl->server.reset();
  X509_free(m_impl->certificate);
  EVP_PKEY_free(m_impl->key);
}

HttpClientSettings PageServer::clientSettings() const {
  HttpClientSettings settings;
  settings.connectTo = "127.0.0.1:" + std::to_string(m_impl->port);
  // Stays empty for plain http, since only the https path writes a certificate file.
  settings.caFile = m_impl->caFile;
  return settings;
}

std::vector<std::string> PageServer::targets() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->targets;
}

}  // namespace mirabex::testing
