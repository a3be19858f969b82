/*
 * Keeps one sandbox server per test binary. sharedSandbox() starts it once under a once_flag and
 * parks it in a function-local slot. The global environment starts it before the first test and
 * stops it after the last. resetSandbox() returns it to a known state between tests. The client
 * settings and the authority file both read the address and PEM from that same server, so the
 * first call to any of them starts it.
 */
#include "support/sandbox_environment.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace mirabex::testing {
namespace {

// A function-local static, so the slot exists whenever SetUp, TearDown or an early caller first
// reaches it, whatever the order of static initialisation.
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
  std::error_code ignored;
  std::filesystem::remove(sandboxAuthorityFile(), ignored);
}

sandbox::SandboxServer& sharedSandbox() {
  std::call_once(g_started, [] {
    auto started = std::make_unique<sandbox::SandboxServer>();
    // If start fails, the exception leaves call_once, which leaves g_started unset, so a later
    // call tries again.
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
  settings.secureConnectTo = sharedSandbox().httpsAddress();
  settings.caFile = sandboxAuthorityFile();
  return settings;
}

const std::string& sandboxAuthorityFile() {
  // Built once per process. The process id in the name keeps test binaries that run at the same
  // time from sharing one file, and TearDown removes it.
  static const std::string path = [] {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("mirabex-sandbox-ca-" + std::to_string(::getpid()) + ".pem");
    std::ofstream(file, std::ios::binary) << sharedSandbox().authorityPem();
    return file.string();
  }();
  return path;
}

}  // namespace mirabex::testing
