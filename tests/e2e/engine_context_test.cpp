// The key pool of a seller with app keys of their own: network.ini's key_pool names a local folder
// holding app.xml, and the configuration server is not asked.

#include "collect/engine_context.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "sandbox/sandbox_server.h"
#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;

sandbox::SandboxServer& sandboxServer() {
  static const std::unique_ptr<sandbox::SandboxServer> server = [] {
    auto started = std::make_unique<sandbox::SandboxServer>();
    if (!started->start(0)) std::abort();
    return started;
  }();
  return *server;
}

void writeBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct LocalPoolCase {
  const char* name;
  std::string keyPoolPrefix;  // before the absolute folder
  bool withDocument;
  int pairs;
};

class LocalKeyPoolTest : public ::testing::TestWithParam<LocalPoolCase> {
 protected:
  void SetUp() override {
    static std::atomic<int> sequence{0};
    m_folder = fs::temp_directory_path() /
               ("mirabex-pool-" + std::to_string(::getpid()) + "-" + std::to_string(++sequence));
    fs::remove_all(m_folder);
    fs::create_directories(m_folder / "options");
    fs::create_directories(m_folder / "keys");
    sandboxServer().clearRequests();
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(m_folder, error);
  }

  fs::path m_folder;
};

TEST_P(LocalKeyPoolTest, LoadsAppXmlFromTheFolder) {
  const LocalPoolCase& c = GetParam();
  writeBytes(m_folder / "options" / "network.ini",
             "[hosts]\r\nkey_pool=" + c.keyPoolPrefix + (m_folder / "keys").string() +
                 "\r\n[route]\r\nconnect_to=" + sandboxServer().address() + "\r\n");
  if (c.withDocument) {
    writeBytes(m_folder / "keys" / "app.xml",
               "<?xml version=\"1.0\" encoding=\"utf-8\"?><apps><app appkey=\"23000001\" appsecret=\"s1\"/>"
               "<app appkey=\"23000002\" appsecret=\"s2\"/></apps>");
  }
  EngineContext engine(utf8ToGbk((m_folder / "options").string()));
  EXPECT_EQ(engine.loadKeyPool(), c.pairs > 0);
  ASSERT_EQ(engine.pool().pairCount(), c.pairs);
  if (c.pairs > 0) {
    EXPECT_EQ(engine.pool().pair(2).appKey, "23000002");
    EXPECT_EQ(engine.pool().pair(2).appSecret, "s2");
  }
  EXPECT_TRUE(sandboxServer().requests().empty());
}

INSTANTIATE_TEST_SUITE_P(KeyPool, LocalKeyPoolTest,
                         ::testing::Values(LocalPoolCase{"AbsolutePath", "", true, 2},
                                           LocalPoolCase{"FileAddress", "file://", true, 2},
                                           LocalPoolCase{"MissingDocument", "", false, 0},
                                           LocalPoolCase{"MissingDocumentAtAFileAddress", "file://", false, 0}),
                         [](const ::testing::TestParamInfo<LocalPoolCase>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

}  // namespace
}  // namespace mirabex
