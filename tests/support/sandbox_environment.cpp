#include "support/sandbox_environment.h"

#include <memory>
#include <mutex>
#include <stdexcept>

namespace mirabex::testing {
namespace {

std::unique_ptr<sandbox::SandboxServer>& serverSlot() {
  static std::unique_ptr<sandbox::SandboxServer> server;
  return server;
}

std::once_flag g_started;

// Registered for every binary that links this file (sharedSandbox() pulls it in).
::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SandboxEnvironment);

}  // namespace

void SandboxEnvironment::SetUp() { sharedSandbox(); }

void SandboxEnvironment::TearDown() {
  if (serverSlot()) serverSlot()->stop();
}

sandbox::SandboxServer& sharedSandbox() {
  std::call_once(g_started, [] {
    auto started = std::make_unique<sandbox::SandboxServer>();
    if (!started->start(0)) throw std::runtime_error("the sandbox could not listen on loopback");
    serverSlot() = std::move(started);
  });
  return *serverSlot();
}

void resetSandbox() {
  sandbox::SandboxServer& server = sharedSandbox();
  server.clearFaults();
  server.setValidKeyPairs({1, 2, 3, 4, 5});
  server.setLimitedKeyPairs({});
  server.setCheckTimestampWindow(true);
  server.clearRequests();
}

HttpClientSettings sandboxClientSettings() {
  HttpClientSettings settings;
  settings.connectTo = sharedSandbox().address();
  return settings;
}

}  // namespace mirabex::testing
