// Whole runs of `mirabex-cli collect` against a sandbox whose gateway or picture hosts fail the
// way real servers do: every row must be accounted for, the CSV must stay valid, and no error
// page may be stored as a picture.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_app.h"
#include "cli/exit_codes.h"
#include "collect/csv_layout.h"
#include "collect/picture_downloads.h"
#include "sandbox/catalogue.h"
#include "support/csv_reader.h"
#include "support/run_directory.h"
#include "support/sandbox_environment.h"
#include "support/test_text.h"
#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;
using mirabex::testing::RunDirectory;

constexpr int kItems = 200;
constexpr int kLayout5Fields = 44;

std::vector<std::string> generatedIds(int count) {
  std::vector<std::string> ids;
  for (int i = 1; i <= count; ++i) ids.push_back(sandbox::Catalogue::generatedItemId(i));
  return ids;
}

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class FaultRunTest : public ::testing::Test {
 protected:
  void SetUp() override { mirabex::testing::resetSandbox(); }
  void TearDown() override { mirabex::testing::resetSandbox(); }

  RunResult collect(const std::atomic<bool>* interrupted = nullptr) {
    std::ostringstream out;
    std::ostringstream err;
    cli::CommandContext context{.out = out,
                                .err = err,
                                .errIsTerminal = false,
                                .runDirectory = m_run.gbkPath(),
                                .interrupted = interrupted};
    const fs::path list = m_run.writeItemList(generatedIds(kItems));
    const int code = cli::CliApp().run({"collect", "--list", list.string(), "--save", csvPath().string()}, context);
    return {code, out.str(), err.str()};
  }

  fs::path csvPath() const { return m_run.path() / "out" / "items.csv"; }
  fs::path pictureFolder() const { return m_run.path() / "out" / "items"; }

  // The data rows of the written CSV, each checked to have the layout's field count.
  int csvDataRows() const {
    const std::string text = mirabex::testing::readBytes(csvPath());
    const auto records = mirabex::testing::readCsvStrict(text);
    EXPECT_TRUE(records.has_value()) << "the CSV does not parse";
    if (!records) return -1;
    const std::size_t headerRecords = mirabex::testing::parseCsv(csvHeader(kCsvLayout5)).size();
    for (std::size_t i = 0; i < records->size(); ++i) {
      EXPECT_EQ((*records)[i].size(), static_cast<std::size_t>(kLayout5Fields)) << "record " << i;
    }
    return static_cast<int>(records->size() - headerRecords);
  }

  // Every stored file is a picture, and every local address a description names exists.
  void expectOnlyPictures() const {
    if (!fs::exists(pictureFolder())) return;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(pictureFolder())) {
      if (!entry.is_regular_file()) continue;
      const std::string bytes = mirabex::testing::readBytes(entry.path());
      EXPECT_FALSE(bytes.empty()) << entry.path();
      EXPECT_TRUE(isPictureType(bytes)) << entry.path() << " is not a picture";
    }
    const std::string csv = mirabex::testing::readBytes(csvPath());
    for (std::size_t at = csv.find("file:///"); at != std::string::npos; at = csv.find("file:///", at + 1)) {
      const std::size_t end = csv.find_first_of("\"' >", at);
      const std::string local = gbkToUtf8(csv.substr(at + 7, end - at - 7));
      EXPECT_TRUE(fs::exists(local)) << local;
    }
  }

  RunDirectory m_run;
};

struct FaultCase {
  const char* name;
  const char* kind;  // the sandbox's request kind
  sandbox::Fault fault;
};

class FaultRunCaseTest : public FaultRunTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultRunCaseTest, EveryRowIsAccountedForAndNothingFalseIsStored) {
  const FaultCase& c = GetParam();
  mirabex::testing::sharedSandbox().setFault(c.kind, c.fault);
  const auto started = std::chrono::steady_clock::now();
  const RunResult result = collect();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::minutes(5));

  const bool gateway = std::string(c.kind) == "gateway";
  // A failing gateway fails every row; failing pictures leave every row but without the pictures.
  EXPECT_NE(result.out.find(std::string("下载总数： ") + std::to_string(kItems)), std::string::npos) << result.err;
  EXPECT_NE(result.out.find(std::string("成功下载： ") + (gateway ? "0" : std::to_string(kItems))),
            std::string::npos)
      << result.out;
  // Pictures left out are failures the seller must hear of, in the totals and in the status.
  EXPECT_EQ(result.exitCode, cli::kExitSomeFailed) << result.err;
  EXPECT_EQ(result.out.find("\n图片下载失败：") != std::string::npos, !gateway) << result.out;
  EXPECT_EQ(csvDataRows(), gateway ? 0 : kItems);
  expectOnlyPictures();
}

INSTANTIATE_TEST_SUITE_P(GatewayAndPictures, FaultRunCaseTest,
                         ::testing::Values(FaultCase{"GatewayReset", "gateway", sandbox::Fault::Reset},
                                           FaultCase{"GatewayTruncated", "gateway", sandbox::Fault::Truncated},
                                           FaultCase{"GatewayNotXml", "gateway", sandbox::Fault::NotXml},
                                           FaultCase{"PictureReset", "picture", sandbox::Fault::Reset},
                                           FaultCase{"PictureTruncated", "picture", sandbox::Fault::Truncated}),
                         [](const ::testing::TestParamInfo<FaultCase>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

TEST_F(FaultRunTest, InterruptedRunEndsAtOnceAndSaysWhatWasWritten) {
  mirabex::testing::sharedSandbox().setLatencyMs("*", 20);
  std::atomic<bool> interrupted{false};
  std::jthread pressCtrlC([&interrupted](std::stop_token stop) {
    for (int i = 0; i < 50 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    interrupted = true;
  });
  const auto started = std::chrono::steady_clock::now();
  const RunResult result = collect(&interrupted);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(result.exitCode, cli::kExitInterrupted);
  EXPECT_FALSE(fs::exists(csvPath()));
  // The message names what is left behind: no CSV, and where the pictures already fetched are.
  EXPECT_NE(result.err.find("CSV"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(pictureFolder().string()), std::string::npos) << result.err;
  expectOnlyPictures();
}

}  // namespace
}  // namespace mirabex
