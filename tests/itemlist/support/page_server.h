#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/http_client.h"

namespace mirabex::testing {

// A small web server on loopback for pages the sandbox does not lay out. Every GET is answered
// with what `answer` gives for its target (path and query); the targets asked for are kept. Given a
// host name it speaks https with a certificate made for that host.
class PageServer {
 public:
  using Answer = std::function<std::string(const std::string& target)>;
  explicit PageServer(Answer answer, const std::string& tlsHost = {});
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Routes every connection here and trusts the server's certificate.
  HttpClientSettings clientSettings() const;
  std::vector<std::string> targets() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace mirabex::testing
