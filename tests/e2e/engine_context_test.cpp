// The key pool of a seller with app keys of their own: network.ini's key_pool names a local folder
// holding app.xml, and the configuration server is not asked.

#include "collect/engine_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/sandbox_environment.h"
#include "support/scratch_folder.h"
#include "support/test_text.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;

using testing::gbk;
using testing::sharedSandbox;
using testing::writeBytes;

// One key-pool setup: the text put before the absolute keys folder, whether app.xml is written
// there, and how many pairs should load.
struct LocalPoolCase {
  const char* name;
  std::string keyPoolPrefix;  // before the absolute folder
  bool withDocument;
  // A count of 0 also means loadKeyPool must report failure.
  int pairs;
};

class LocalKeyPoolTest : public ::testing::TestWithParam<LocalPoolCase> {
 protected:
  // options holds network.ini and keys is the pool folder. Clearing the request log lets the test
  // show that no request reached the sandbox.
  void SetUp() override {
    fs::create_directories(m_folder.fsPath() / "options");
    fs::create_directories(m_folder.fsPath() / "keys");
    sharedSandbox().clearRequests();
  }

  // network.ini is each case's own: its key_pool names a folder, not the sandbox.
  testing::ScratchFolder m_folder{"mirabex-pool"};
};

TEST_P(LocalKeyPoolTest, LoadsAppXmlFromTheFolder) {
  const LocalPoolCase& c = GetParam();
  writeBytes(m_folder.fsPath() / "options" / "network.ini",
             "[hosts]\r\nkey_pool=" + c.keyPoolPrefix + (m_folder.fsPath() / "keys").string() +
                 "\r\n[route]\r\nconnect_to=" + sharedSandbox().address() + "\r\n");
  if (c.withDocument) {
    writeBytes(m_folder.fsPath() / "keys" / "app.xml",
               "<?xml version=\"1.0\" encoding=\"utf-8\"?><apps><app appkey=\"23000001\" appsecret=\"s1\"/>"
               "<app appkey=\"23000002\" appsecret=\"s2\"/></apps>");
  }
  EngineContext engine(gbk((m_folder.fsPath() / "options").string()));
  // loadKeyPool reports true exactly when the case expects pairs.
  EXPECT_EQ(engine.loadKeyPool(), c.pairs > 0);
  ASSERT_EQ(engine.pool().pairCount(), c.pairs);
  if (c.pairs > 0) {
    // pair(2) is the second app in the document, so pairs are numbered from 1.
    EXPECT_EQ(engine.pool().pair(2).appKey, "23000002");
    EXPECT_EQ(engine.pool().pair(2).appSecret, "s2");
  }
  EXPECT_TRUE(sharedSandbox().requests().empty());
}

INSTANTIATE_TEST_SUITE_P(KeyPool, LocalKeyPoolTest,
                         ::testing::Values(LocalPoolCase{"AbsolutePath", "", true, 2},
                                           LocalPoolCase{"FileAddress", "file://", true, 2},
                                           LocalPoolCase{"MissingDocument", "", false, 0},
                                           LocalPoolCase{"MissingDocumentAtAFileAddress", "file://", false, 0}),
                         [](const ::testing::TestParamInfo<LocalPoolCase>& caseInfo) {
                           // The case's name becomes the test's name.
                           return std::string(caseInfo.param.name);
                         });

}  // namespace
}  // namespace mirabex
