// mirabex-cli copy and add, run in process against the sandbox as a seller would type them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/exit_codes.h"
#include "sandbox/catalogue.h"
#include "support/csv_reader.h"
#include "support/run_directory.h"
#include "support/sandbox_environment.h"
#include "support/test_text.h"

namespace mirabex::cli {
namespace {

using mirabex::testing::gbk;
using mirabex::testing::parseCsv;
using mirabex::testing::readBytes;
using mirabex::testing::RunDirectory;
using mirabex::testing::sharedSandbox;

// The item ids of a layout-5 CSV (three header lines, the ids in "num_id").
std::vector<std::string> csvItemIds(const std::filesystem::path& csv) {
  // Fewer than three records means no data rows, and the function then gives an empty list.
  const std::vector<std::vector<std::string>> records = parseCsv(readBytes(csv));
  if (records.size() < 3) return {};
  // The column names are in the second record.
  const auto column = std::find(records[1].begin(), records[1].end(), "num_id");
  if (column == records[1].end()) return {};
  const std::size_t index = static_cast<std::size_t>(column - records[1].begin());
  std::vector<std::string> ids;
  // Data rows start at the fourth record; a row too short to reach the column is skipped rather
  // than read past its end.
  for (std::size_t r = 3; r < records.size(); ++r) {
    if (index < records[r].size()) ids.push_back(records[r][index]);
  }
  // Sorted so that comparing with a case's sorted ids ignores the order of the crawl.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// A program folder without saved settings, its connections routed to the sandbox.
class CliRig {
 public:
  // Appends the rig's own options folder and empties both streams, so each call's output is
  // checked on its own.
  int run(std::vector<std::string> arguments) {
    arguments.push_back("--options");
    arguments.push_back(m_folder.optionsFolder().string());
    out.str({});
    err.str({});
    // No interrupted flag is given, so these runs are never cut short.
    CommandContext context{.out = out, .err = err, .errIsTerminal = false, .runDirectory = m_folder.gbkPath()};
    return CliApp().run(arguments, context);
  }

  std::filesystem::path path(const std::string& name) const { return m_folder.path() / name; }

  std::ostringstream out;
  std::ostringstream err;

 private:
  RunDirectory m_folder{RunDirectory::SavedOptions::None};
};

struct CopyCase {
  std::string name;
  std::string mode;
  std::string address;
  std::vector<std::string> ids;  // what the CSV must hold
};

// Built from the sandbox catalogue when the suite is instantiated: one case per shop, one for the
// first category of shop1001 and one for a single item.
std::vector<CopyCase> copyCases() {
  const sandbox::Catalogue& catalogue = sharedSandbox().catalogue();
  std::vector<CopyCase> cases;
  for (const char* host : {"shop1001.taobao.com", "shop1002.taobao.com", "shop1003.taobao.com", "shop1004.taobao.com"}) {
    const sandbox::SandboxShop& shop = *catalogue.shopByHost(host);
    std::vector<std::string> ids;
    for (const std::string& id : shop.itemIds) {
      // Ids listed in linksEndingAtId are left out of what the shop's CSV must hold.
      if (std::find(shop.linksEndingAtId.begin(), shop.linksEndingAtId.end(), id) == shop.linksEndingAtId.end()) {
        ids.push_back(id);
      }
    }
    // The case name is the host up to its first dot, so "shop1001.taobao.com" gives "shop1001".
    cases.push_back({shop.host.substr(0, shop.host.find('.')), "店铺", "http://" + shop.host + "/", ids});
  }
  const sandbox::SandboxCategory& category = catalogue.shopByHost("shop1001.taobao.com")->categories.front();
  cases.push_back({"category" + category.id, "category", category.exampleAddress, category.itemIds});
  cases.push_back({"item", "单品", "http://item.taobao.com/item.htm?id=30000000007", {"30000000007"}});
  // Sorted to match csvItemIds, which sorts what it reads.
  for (CopyCase& c : cases) std::sort(c.ids.begin(), c.ids.end());
  return cases;
}

class CopyCommandTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyCommandTest, CopiesEveryItemAtTheAddressIntoTheCsv) {
  const CopyCase& c = GetParam();
  CliRig rig;
  const std::filesystem::path csv = rig.path("out.csv");
  ASSERT_EQ(rig.run({"copy", "--mode", c.mode, c.address, "--save", csv.string()}), kExitOk) << rig.err.str();
  EXPECT_EQ(csvItemIds(csv), c.ids);
  EXPECT_NE(rig.out.str().find("找到宝贝： " + std::to_string(c.ids.size()) + "\n"), std::string::npos) << rig.out.str();
  EXPECT_NE(rig.out.str().find("csv: " + csv.string() + "\n"), std::string::npos) << rig.out.str();
  // The picture folder is named after the CSV without its extension, so out.csv gives out.
  EXPECT_NE(rig.out.str().find("pictures: " + rig.path("out").string()), std::string::npos) << rig.out.str();
  EXPECT_TRUE(std::filesystem::is_directory(rig.path("out")));
  // The crawl's log reaches the terminal in UTF-8.
  if (c.mode != "单品") {
    EXPECT_NE(rig.err.str().find("宝贝下载完成 【共提取了："), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Sandbox, CopyCommandTest, ::testing::ValuesIn(copyCases()),
                         [](const ::testing::TestParamInfo<CopyCase>& caseInfo) { return caseInfo.param.name; });

// Each refused case must leave no CSV behind.
TEST(CopyCommand, RefusesBadArgumentsAndEndsWhenNothingIsFound) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* message;
  } cases[] = {
      {"no mode", {"copy", "http://shop1002.taobao.com/"}, kExitUsage, "--mode MODE is required"},
      {"unknown mode", {"copy", "--mode", "all", "http://shop1002.taobao.com/"}, kExitUsage, "unknown mode 'all'"},
      {"no address", {"copy", "--mode", "shop"}, kExitUsage, "exactly one ADDRESS is required"},
      {"empty shop", {"copy", "--mode", "shop", "http://shop1005.taobao.com/"}, kExitNoItems, "no item was found"},
      {"item address as shop", {"copy", "--mode", "店铺", "http://item.taobao.com/item.htm?id=1"}, kExitNoItems,
       "店铺地址输入不正确，未识别到宝贝！"},
  };
  // A fresh rig per case keeps one case's files out of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CliRig rig;
    std::vector<std::string> arguments = c.arguments;
    // --save is appended so that every case has a path whose absence can be checked.
    arguments.insert(arguments.end(), {"--save", rig.path("out.csv").string()});
    EXPECT_EQ(rig.run(arguments), c.status);
    EXPECT_NE(rig.err.str().find(c.message), std::string::npos) << rig.err.str();
    EXPECT_FALSE(std::filesystem::exists(rig.path("out.csv")));
  }
}

TEST(AddCommand, AppendsToTheListFileAndCreatesAMissingOne) {
  CliRig rig;
  const std::filesystem::path list = rig.path("list.txt");
  ASSERT_EQ(rig.run({"add", "--mode", "item", "http://item.taobao.com/item.htm?id=30000000001", "--list",
                     list.string()}),
            kExitOk)
      << rig.err.str();
  EXPECT_EQ(rig.out.str(), "added: 1\nrows: 1\nlist: " + list.string() + "\n");

  ASSERT_EQ(rig.run({"add", "--mode", "列表", "http://shop1002.taobao.com/category-7002.htm", "--list", list.string()}),
            kExitOk)
      << rig.err.str();
  // The list address adds 6 rows to the 1 already there, so the file ends with 7 lines.
  EXPECT_EQ(rig.out.str(), "added: 6\nrows: 7\nlist: " + list.string() + "\n");
  const std::string text = readBytes(list);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
  // The single item keeps the address as typed and no price: title||id||||address.
  EXPECT_EQ(text.rfind(gbk(sharedSandbox().catalogue().item("30000000001")->titleUtf8 +
                           "-淘宝网||30000000001||||http://item.taobao.com/item.htm?id=30000000001\r\n"),
                       0),
            0u);
  EXPECT_NE(text.find("||30000000101||"), std::string::npos);

  // Nothing found: the file stays as it was.
  EXPECT_EQ(rig.run({"add", "--mode", "shop", "http://shop1005.taobao.com/", "--list", list.string()}), kExitFailed);
  EXPECT_EQ(readBytes(list), text);
  // add without --list is a usage error.
  EXPECT_EQ(rig.run({"add", "--mode", "shop", "http://shop1002.taobao.com/"}), kExitUsage);
}

// The file is the seller's: lines add does not understand stay where they were, and an item that
// is there already is not added again.
TEST(AddCommand, KeepsEveryLineItDoesNotUnderstandAndAddsAnItemOnce) {
  CliRig rig;
  const std::filesystem::path list = rig.path("list.txt");
  // A comment, a blank line, a row for 30000000002 and a last line with no line end.
  const std::string own = gbk("# 春季新款，周五前上架\r\n\r\n宝贝||30000000002||1.00||http://item/2\r\nnot a row");
  mirabex::testing::writeBytes(list, own);
  const std::string item = "http://item.taobao.com/item.htm?id=30000000001";
  ASSERT_EQ(rig.run({"add", "--mode", "item", item, "--list", list.string()}), kExitOk) << rig.err.str();
  const std::string text = readBytes(list);
  // The seller's text stays at the start, followed by the CRLF that ends its last line.
  ASSERT_EQ(text.rfind(own + "\r\n", 0), 0u) << text;
  // The unended last line got its line end, then the one new row.
  const std::string added = text.substr(own.size() + 2);
  EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << text;
  EXPECT_NE(added.find("||30000000001||||" + item + "\r\n"), std::string::npos) << text;
  EXPECT_EQ(rig.out.str(), "added: 1\nrows: 2\nlist: " + list.string() + "\n");

  // Both the item added above and the id from the seller's own row count as listed: nothing is
  // added, and the file stays byte for byte the same.
  for (const std::string& again : {item, std::string("http://item.taobao.com/item.htm?id=30000000002")}) {
    ASSERT_EQ(rig.run({"add", "--mode", "item", again, "--list", list.string()}), kExitOk) << rig.err.str();
    EXPECT_EQ(rig.out.str(), "added: 0\nalready listed: 1\nrows: 2\nlist: " + list.string() + "\n");
    EXPECT_NE(rig.err.str().find(" 已在列表中"), std::string::npos) << rig.err.str();
    EXPECT_EQ(readBytes(list), text);
  }
}

}  // namespace
}  // namespace mirabex::cli
