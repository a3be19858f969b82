// The copy report of `mirabex-cli collect`: written beside the CSV by every run that writes one (the
// retry of the failed rows included), named in the last lines, and left out with --no-report.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "e2e/support/in_process_cli.h"
#include "sandbox/catalogue.h"
#include "support/report_page.h"
#include "support/run_directory.h"
#include "support/sandbox_environment.h"
#include "support/test_text.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::sharedSandbox;

class CopyReportCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::resetSandbox();
    m_run.writeOptions();
    // Every hand-made item (one of them has no title and fails) and a few ordinary ones.
    for (const sandbox::SandboxItem& item : sharedSandbox().catalogue().items()) m_ids.push_back(item.numIid);
    for (int i = 1; i <= 5; ++i) m_ids.push_back(sandbox::Catalogue::generatedItemId(i));
    m_list = m_run.writeItemList(m_ids);
    m_save = m_run.path() / "out" / "items.csv";
    fs::create_directories(m_save.parent_path());
  }

  int collect(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments{"collect", "--list", m_list.string(), "--save", m_save.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return testing::runCliInProcess(arguments, m_run.gbkPath(), m_out, m_err);
  }

  // The page has a card for every listed item, and its pictures are the files of the run.
  void expectWholeReport() {
    const fs::path page = m_run.path() / "out" / "items.html";
    const testing::ReportPage read = testing::readReportPage(readBytes(page));
    ASSERT_EQ(read.problem, "");
    ASSERT_EQ(read.cards.size(), m_ids.size());
    std::set<std::string> ids;
    int failed = 0;
    for (const testing::ReportCard& card : read.cards) {
      ids.insert(card.itemId);
      failed += card.classes.find("failed") != std::string::npos;
    }
    EXPECT_EQ(ids, std::set<std::string>(m_ids.begin(), m_ids.end()));
    EXPECT_EQ(failed, 1);
    // No thumbnail: the failed item, and the one whose main pictures all fail to download.
    EXPECT_GE(read.pictureLinks.size(), m_ids.size() - 2);
    for (const std::string& link : read.pictureLinks) {
      EXPECT_EQ(link.rfind("items/", 0), 0u) << link;
      EXPECT_TRUE(fs::is_regular_file(testing::linkedFile(page, link))) << link;
    }
  }

  testing::RunDirectory m_run;
  std::vector<std::string> m_ids;
  fs::path m_list;
  fs::path m_save;
  std::ostringstream m_out;
  std::ostringstream m_err;
};

TEST_F(CopyReportCliTest, EveryRunThatWritesTheCsvWritesItsReport) {
  const std::string reportLine = "report: " + (m_run.path() / "out" / "items.html").string() + "\n";
  ASSERT_EQ(collect(), cli::kExitSomeFailed) << m_err.str();
  EXPECT_NE(m_out.str().find("pictures: " + (m_run.path() / "out" / "items").string() + "\n" + reportLine),
            std::string::npos)
      << m_out.str();
  expectWholeReport();

  // The same command again retries the failed row alone; the report still shows every row.
  fs::remove(m_run.path() / "out" / "items.html");
  ASSERT_EQ(collect(), cli::kExitSomeFailed) << m_err.str();
  EXPECT_NE(m_out.str().find(reportLine), std::string::npos) << m_out.str();
  expectWholeReport();

  fs::remove(m_run.path() / "out" / "items.html");
  ASSERT_EQ(collect({"--fresh", "--no-report"}), cli::kExitSomeFailed) << m_err.str();
  EXPECT_EQ(m_out.str().find("report: "), std::string::npos) << m_out.str();
  EXPECT_FALSE(fs::exists(m_run.path() / "out" / "items.html"));
  EXPECT_TRUE(fs::is_regular_file(m_save));
}

}  // namespace
}  // namespace mirabex
