#pragma once

#include <gtest/gtest.h>

#include "sandbox/sandbox_server.h"
#include <string>

#include "toolkit/http_client.h"

namespace mirabex::testing {

// One sandbox per test binary, on an ephemeral loopback port: started on first use (or by the
// environment before the first test) and stopped after the last test.
class SandboxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

sandbox::SandboxServer& sharedSandbox();
// Faults, latencies and recorded requests cleared; every key pair valid, none limited; the
// timestamp window checked.
void resetSandbox();
// A client whose every connection goes to the sandbox, its https ones to the sandbox's https port,
// trusting the sandbox's authority besides the system's.
HttpClientSettings sandboxClientSettings();
// A PEM file of the sandbox's authority (removed when the tests end), for a ca_file.
const std::string& sandboxAuthorityFile();

}  // namespace mirabex::testing
