// The marketplace as a seller meets it today: every address, the gateway, the key pool and the
// pictures over verified TLS, against the sandbox's https side and the authority it made at start.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "e2e/support/in_process_cli.h"
#include "sandbox/catalogue.h"
#include "support/run_directory.h"
#include "support/sandbox_environment.h"
#include "support/test_text.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::resetSandbox;
using testing::RunDirectory;
using testing::sandboxAuthorityFile;
using testing::sharedSandbox;
using testing::writeBytes;

// How a run directory reaches the marketplace.
enum class Route {
  Http,       // every server named with http://, as before https came
  Https,      // bare hosts (https), the sandbox's authority in ca_file
  Untrusted,  // bare hosts (https), no ca_file: only the system's authorities
};

class TlsMarketplaceTest : public ::testing::Test {
 protected:
  void SetUp() override { resetSandbox(); }
  void TearDown() override { sharedSandbox().setPicturesOverHttpsOnly(false); }

  static void writeNetwork(const RunDirectory& run, Route route, const std::string& keyPool = {}) {
    std::string hosts = "[hosts]\r\n";
    if (route == Route::Http) {
      hosts += "gateway=http://gw.api.taobao.com\r\nkey_pool=http://config.sandbox.test\r\n";
    } else {
      hosts += "key_pool=" + (keyPool.empty() ? std::string("config.sandbox.test") : keyPool) + "\r\n";
    }
    std::string routes = "[route]\r\nconnect_to=" + sharedSandbox().address() +
                         "\r\nhttps_connect_to=" + sharedSandbox().httpsAddress() + "\r\n";
    if (route != Route::Untrusted) routes += "ca_file=" + sandboxAuthorityFile() + "\r\n";
    writeBytes(run.optionsFolder() / "network.ini", hosts + routes);
  }

  int run(const RunDirectory& directory, const std::vector<std::string>& arguments) {
    return testing::runCliInProcess(arguments, directory.gbkPath(), m_out, m_err);
  }

  int add(const RunDirectory& directory, const std::string& mode, const std::string& address,
          const fs::path& list) {
    return run(directory, {"add", "--mode", mode, address, "--list", list.string(), "--options",
                           directory.optionsFolder().string()});
  }

  int collect(const RunDirectory& directory, const fs::path& list, const fs::path& save) {
    return run(directory, {"collect", "--list", list.string(), "--save", save.string(), "--options",
                           directory.optionsFolder().string()});
  }

  static int lineCount(const fs::path& file) {
    const std::string text = fs::exists(file) ? readBytes(file) : std::string();
    int lines = 0;
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    return lines;
  }

  std::ostringstream m_out;
  std::ostringstream m_err;
};

// The CSV with what differs between two runs by design taken out: the run's own folder, and the
// main pictures' names, which are made from the time.
std::string comparableCsv(const fs::path& csv, const fs::path& runFolder) {
  std::string text = readBytes(csv);
  const std::string folder = runFolder.string();
  for (std::size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), "RUN");
  text = std::regex_replace(text, std::regex("[0-9a-f]{32}"), "NAME");
  // Rows come in the order the items finished.
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  std::sort(lines.begin(), lines.end());
  std::string sorted;
  for (const std::string& line : lines) sorted += line + "\n";
  return sorted;
}

TEST_F(TlsMarketplaceTest, ShopCrawlAndCollectOverTlsGiveTheRowsOfTheSameRunOverHttp) {
  RunDirectory plain;
  RunDirectory secure;
  writeNetwork(plain, Route::Http);
  writeNetwork(secure, Route::Https);
  const std::vector<std::string> special = {"20000000001", "20000000006", "20000000011", "20000000012"};

  struct Outcome {
    std::string list;
    std::string csv;
  };
  const auto copyShop = [&](const RunDirectory& directory, const std::string& scheme) {
    const fs::path list = directory.path() / "items.txt";
    EXPECT_EQ(add(directory, "店铺", scheme + "shop1004.taobao.com/", list), cli::kExitOk) << m_err.str();
    for (const std::string& id : special) {
      EXPECT_EQ(add(directory, "单品", scheme + "item.taobao.com/item.htm?id=" + id, list), cli::kExitOk)
          << m_err.str();
    }
    const fs::path save = directory.path() / "out" / "items.csv";
    fs::create_directories(save.parent_path());
    EXPECT_EQ(collect(directory, list, save), cli::kExitOk) << m_err.str();
    return Outcome{readBytes(list), comparableCsv(save, directory.path())};
  };

  const Outcome overHttp = copyShop(plain, "http://");
  sharedSandbox().clearRequests();
  // The real picture network answers http with a redirect to https.
  sharedSandbox().setPicturesOverHttpsOnly(true);
  const Outcome overHttps = copyShop(secure, "https://");

  // The single items keep their addresses as typed; everything else is the same row for row.
  std::string expectedList = overHttp.list;
  for (const std::string& id : special) {
    const std::string typed = "||http://item.taobao.com/item.htm?id=" + id;
    expectedList.replace(expectedList.find(typed), 6, "||https");
  }
  EXPECT_EQ(overHttps.list, expectedList);
  EXPECT_EQ(lineCount(secure.path() / "items.txt"), lineCount(plain.path() / "items.txt"));
  EXPECT_GT(lineCount(secure.path() / "items.txt"), static_cast<int>(special.size()));
  EXPECT_TRUE(overHttps.csv == overHttp.csv);  // too long to print
  // The pictures of the https item are stored, and its description points at them.
  EXPECT_EQ(overHttps.csv.find("https://img"), std::string::npos);
  EXPECT_EQ(overHttps.csv.find("//img02.taobaocdn.com"), std::string::npos);

  // Nothing but the redirected pictures travelled in the clear.
  int secureRequests = 0;
  for (const sandbox::RecordedRequest& request : sharedSandbox().requests()) {
    if (request.secure) {
      ++secureRequests;
    } else {
      EXPECT_EQ(request.kind, "picture") << request.host << request.target;
    }
  }
  EXPECT_GT(secureRequests, 0);
  EXPECT_GT(sharedSandbox().servedCount("gateway"), 0);
}

TEST_F(TlsMarketplaceTest, AnUntrustedCertificateEndsTheRunAtOnceAndTheSameCommandGoesOnOnceTrusted) {
  RunDirectory directory;
  const fs::path list = directory.writeItemList({"20000000001", sandbox::Catalogue::generatedItemId(3)});
  const fs::path save = directory.path() / "items.csv";

  // The key pool's certificate: no key pool, no run.
  writeNetwork(directory, Route::Untrusted);
  EXPECT_EQ(collect(directory, list, save), cli::kExitNoKeys);
  EXPECT_NE(m_err.str().find("证书验证失败：config.sandbox.test："), std::string::npos) << m_err.str();
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), 0);

  // The gateway's certificate: the run ends at its first call, nothing is written but the journal.
  writeNetwork(directory, Route::Untrusted, "http://config.sandbox.test");
  EXPECT_EQ(collect(directory, list, save), cli::kExitInterrupted);
  EXPECT_NE(m_err.str().find("证书验证失败：gw.api.taobao.com："), std::string::npos) << m_err.str();
  EXPECT_NE(m_err.str().find("no CSV was written"), std::string::npos);
  EXPECT_FALSE(fs::exists(save));
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), 0);  // no TLS session, no request

  // Trusted: the same command copies the list.
  writeNetwork(directory, Route::Https);
  EXPECT_EQ(collect(directory, list, save), cli::kExitOk) << m_err.str();
  EXPECT_TRUE(fs::exists(save));
}

TEST_F(TlsMarketplaceTest, AnUntrustedPictureHostFailsItsPicturesAtOnceAndNamesWhy) {
  RunDirectory directory;
  writeNetwork(directory, Route::Http);
  // The pictures redirect to https, and the system's store does not know the sandbox.
  std::string network = readBytes(directory.optionsFolder() / "network.ini");
  network.erase(network.find("ca_file="));
  writeBytes(directory.optionsFolder() / "network.ini", network);
  sharedSandbox().setPicturesOverHttpsOnly(true);
  const fs::path save = directory.path() / "items.csv";
  EXPECT_EQ(collect(directory, directory.writeItemList({"20000000002"}), save), cli::kExitSomeFailed);
  EXPECT_NE(m_err.str().find("证书验证失败：img02.taobaocdn.com："), std::string::npos) << m_err.str();
  // Failed at once: no second try of the same picture.
  EXPECT_EQ(sharedSandbox().servedCount("picture"), 1);
}

// Every form a seller may paste adds the rows of the plain http:// form.
struct AddressForm {
  const char* name;
  const char* mode;
  const char* address;
  int rows;
};

class AddressFormTest : public TlsMarketplaceTest, public ::testing::WithParamInterface<AddressForm> {};

TEST_P(AddressFormTest, AddsTheRowsOfItsHttpForm) {
  const AddressForm form = GetParam();
  RunDirectory directory;
  writeNetwork(directory, Route::Https);
  const fs::path list = directory.path() / "items.txt";
  EXPECT_EQ(add(directory, form.mode, form.address, list), cli::kExitOk) << m_err.str();
  EXPECT_EQ(lineCount(list), form.rows) << m_err.str();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, AddressFormTest,
    ::testing::Values(
        AddressForm{"ShopHttp", "店铺", "http://shop1001.taobao.com/", 60},
        AddressForm{"ShopHttps", "店铺", "https://shop1001.taobao.com/", 60},
        AddressForm{"ShopUpperCaseSchemeTrackingAndFragment", "店铺",
                    "HTTPS://shop1001.taobao.com/index.htm?spm=a1z10.1-c.0.0.abc&ns=1#list", 60},
        AddressForm{"ShopWithoutScheme", "店铺", "shop1001.taobao.com", 60},
        AddressForm{"ShopProtocolRelative", "店铺", "//shop1001.taobao.com/", 60},
        AddressForm{"ItemHttp", "单品", "http://item.taobao.com/item.htm?id=20000000001", 1},
        AddressForm{"ItemHttps", "单品", "https://item.taobao.com/item.htm?id=20000000001", 1},
        AddressForm{"ItemTrackingAndFragment", "单品",
                    "https://item.taobao.com/item.htm?spm=a1z10.3-c.w4002.1&id=20000000001&ns=1#detail", 1},
        AddressForm{"ItemWithoutScheme", "单品", "item.taobao.com/item.htm?id=20000000001", 1},
        AddressForm{"MallItemWithSku", "单品",
                    "https://detail.tmall.com/item.htm?id=20000000010&skuId=4227830352490", 1},
        AddressForm{"ItemMixedCaseScheme", "单品", "Https://item.taobao.com/item.htm?id=20000000003", 1},
        AddressForm{"CategoryScidHttps", "列表",
                    "https://shop1001.taobao.com/search.htm?spm=a1z10.1&search=y&scid=5001&viewType=grid#grid",
                    25},
        AddressForm{"CategoryCatIdHttps", "列表",
                    "https://shop1003.taobao.com/search.htm?search=y&catId=6003&orderType=_hotsell", 10},
        AddressForm{"CategoryPathWithoutScheme", "列表", "shop1001.taobao.com/category-7001.htm", 15}),
    [](const ::testing::TestParamInfo<AddressForm>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace mirabex
