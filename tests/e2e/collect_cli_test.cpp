// Whole runs of `mirabex-cli collect` against the sandbox, through the command objects
// with streams of their own.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/exit_codes.h"
#include "e2e/support/in_process_cli.h"
#include "sandbox/catalogue.h"
#include "support/csv_reader.h"
#include "support/run_directory.h"
#include "support/sandbox_environment.h"
#include "support/test_text.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;
using testing::gbk;
using testing::pythonFieldCounts;
using testing::readBytes;
using testing::resetSandbox;
using testing::RunDirectory;
using testing::sharedSandbox;
using testing::writeBytes;

class CollectCliTest : public ::testing::Test {
 protected:
  void SetUp() override { resetSandbox(); }

  int run(std::vector<std::string> arguments) {
    return testing::runCliInProcess(arguments, m_run.gbkPath(), m_out, m_err, &m_interrupted);
  }

  static std::vector<std::string> sampleIds() {
    std::vector<std::string> ids;
    for (const sandbox::SandboxItem& item : sharedSandbox().catalogue().items()) ids.push_back(item.numIid);
    for (int i = 1; i <= 5; ++i) ids.push_back(sandbox::Catalogue::generatedItemId(i));
    return ids;
  }

  RunDirectory m_run;
  std::ostringstream m_out;
  std::ostringstream m_err;
  std::atomic<bool> m_interrupted{false};
};

struct LayoutCase {
  int layout;
  int headerLines;
  int fields;
};

class CollectLayoutTest : public CollectCliTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(CollectLayoutTest, WholeRunGivesAReadableCsvAndItsPictureFolder) {
  const LayoutCase c = GetParam();
  m_run.writeOptions(c.layout);
  const std::vector<std::string> ids = sampleIds();
  const fs::path save = m_run.path() / "out" / "items.csv";
  fs::create_directories(save.parent_path());
  // The item without a title is the only failure: the CSV holds the others, and the status says so.
  ASSERT_EQ(run({"collect", "--list", m_run.writeItemList(ids).string(), "--save", save.string(), "--options",
                 (m_run.path() / "options").string()}),
            cli::kExitSomeFailed)
      << m_err.str();
  EXPECT_NE(m_err.str().find("finished, 1 of " + std::to_string(ids.size()) + " items failed"), std::string::npos);

  const int total = static_cast<int>(ids.size());
  EXPECT_NE(m_out.str().find("下载总数： " + std::to_string(total) + "\n"), std::string::npos) << m_out.str();
  EXPECT_NE(m_out.str().find("成功下载： " + std::to_string(total - 1) + "\n"), std::string::npos);
  EXPECT_NE(m_out.str().find("下载失败： 1\n"), std::string::npos);
  EXPECT_NE(m_out.str().find("csv: " + save.string() + "\n"), std::string::npos);
  EXPECT_NE(m_out.str().find("pictures: " + (m_run.path() / "out" / "items").string() + "\n"), std::string::npos);
  // Log lines reach stderr as UTF-8, one per line.
  EXPECT_NE(m_err.str().find("线程：1  开始下载 第："), std::string::npos);
  EXPECT_NE(m_err.str().find(" 个宝贝 下载完成！成功： " + std::to_string(total - 1) + " 失败：1\n"),
            std::string::npos);

  const std::vector<int> counts = pythonFieldCounts(save);
  if (counts.empty()) {
    GTEST_LOG_(INFO) << "python3 not found; field counts not checked";
  } else {
    ASSERT_EQ(counts.size(), static_cast<std::size_t>(c.headerLines + total - 1));
    for (std::size_t i = static_cast<std::size_t>(c.headerLines); i < counts.size(); ++i) {
      EXPECT_EQ(counts[i], c.fields) << "record " << i;
    }
  }
  const std::string csv = readBytes(save);
  EXPECT_EQ(csv.find(gbk(c.layout == 4 ? "宝贝名称,宝贝类目," : "version 1.00,")), 0u);
  // Descriptions point at the pictures beside the CSV with real file URLs.
  EXPECT_NE(csv.find(gbk("file://" + (m_run.path() / "out" / "items").string() + "/")), std::string::npos);
  EXPECT_EQ(csv.find("file:////"), std::string::npos);

  int tbi = 0;
  for (const auto& entry : fs::directory_iterator(m_run.path() / "out" / "items"))
    tbi += entry.path().extension() == ".tbi";
  EXPECT_GT(tbi, total);
  EXPECT_TRUE(fs::is_directory(fs::path(m_run.path() / "out" / "items" / "手工陶瓷茶具套装")));
}

INSTANTIATE_TEST_SUITE_P(Layouts, CollectLayoutTest, ::testing::Values(LayoutCase{4, 1, 46}, LayoutCase{5, 3, 44}),
                         [](const ::testing::TestParamInfo<LayoutCase>& caseInfo) {
                           return "Layout" + std::to_string(caseInfo.param.layout);
                         });

TEST_F(CollectCliTest, DefaultsComeFromTheRunDirectory) {
  // No --save and no --options: the options folder and the save path of the program's folder.
  ASSERT_EQ(run({"collect", "--list", m_run.writeItemList({sandbox::Catalogue::generatedItemId(7)}).string()}),
            cli::kExitOk)
      << m_err.str();
  int csvFiles = 0;
  for (const auto& entry : fs::directory_iterator(m_run.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("csv", 0) == 0 && entry.path().extension() == ".csv") {
      ++csvFiles;
      EXPECT_EQ(name.find_first_not_of("0123456789", 3), name.size() - 4) << name;
      EXPECT_TRUE(fs::is_directory(m_run.path() / entry.path().stem()));
    }
  }
  EXPECT_EQ(csvFiles, 1);
}

TEST_F(CollectCliTest, EmptyKeyPoolEndsWithItsMessage) {
  sharedSandbox().setFault("keypool", sandbox::Fault::NotXml);
  EXPECT_EQ(run({"collect", "--list", m_run.writeItemList(sampleIds()).string()}), cli::kExitNoKeys);
  EXPECT_NE(m_err.str().find("预定信息 加载失败，请重新启动--"), std::string::npos);
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), 0);
}

struct SavePathCase {
  const char* name;
  std::string save;     // relative to the run folder, or absolute
  std::string message;  // on stderr; empty when the run goes ahead
  std::string csv;      // where the CSV lands when it does
};

class CollectSavePathTest : public CollectCliTest, public ::testing::WithParamInterface<SavePathCase> {};

// A path that cannot take the CSV is refused before any request; a name without a dot gets ".csv".
TEST_P(CollectSavePathTest, SavePathIsCheckedBeforeTheRun) {
  const SavePathCase& c = GetParam();
  fs::create_directories(m_run.path() / "taken.csv");
  writeBytes(m_run.path() / "plain", "x");
  // A seller's own folder, named without a dot.
  fs::create_directories(m_run.path() / "Desktop");
  writeBytes(m_run.path() / "Desktop" / "notes.txt", "mine");
  const fs::path save = c.save.front() == '/' ? fs::path(c.save) : m_run.path() / c.save;
  const int status =
      run({"collect", "--list", m_run.writeItemList({sandbox::Catalogue::generatedItemId(3)}).string(), "--save",
           save.string()});
  if (!c.message.empty()) {
    EXPECT_EQ(status, cli::kExitUsage);
    EXPECT_NE(m_err.str().find(c.message), std::string::npos) << m_err.str();
    EXPECT_NE(m_err.str().find(save.parent_path().string()), std::string::npos) << m_err.str();
    EXPECT_TRUE(sharedSandbox().requests().empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(m_run.path() / "Desktop"), {}), 1);
    EXPECT_FALSE(fs::exists(m_run.path() / "Desktop.csv"));
    return;
  }
  ASSERT_EQ(status, cli::kExitOk) << m_err.str();
  EXPECT_NE(m_out.str().find("csv: " + (m_run.path() / c.csv).string() + "\n"), std::string::npos) << m_out.str();
  EXPECT_TRUE(fs::is_regular_file(m_run.path() / c.csv));
  EXPECT_TRUE(fs::is_directory(m_run.path() / fs::path(c.csv).replace_extension()));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CollectSavePathTest,
    ::testing::Values(SavePathCase{"NoDot", "out/items", "", "out/items.csv"},
                      SavePathCase{"MissingFolder", "new/items.csv", "", "new/items.csv"},
                      SavePathCase{"AFolder", "taken.csv", "保存路径是一个文件夹", ""},
                      SavePathCase{"AFolderWithoutADot", "Desktop", "保存路径是一个文件夹", ""},
                      SavePathCase{"FolderIsAFile", "plain/items.csv", "无法创建保存文件夹", ""},
                      SavePathCase{"UnwritableFolder", "/proc/items.csv", "保存文件夹不能写入", ""}),
    [](const ::testing::TestParamInfo<SavePathCase>& caseInfo) { return std::string(caseInfo.param.name); });

// The save path went bad while the run was going on: the rows go to a rescue file, and the command says where.
TEST_F(CollectCliTest, UnwritableCsvAtTheEndGoesToARescueFile) {
  sharedSandbox().setLatencyMs("gateway", 1500);
  const fs::path save = m_run.path() / "out" / "items.csv";
  std::jthread spoiler([&save] {
    // The gateway is asked only after the save path was checked, and answers 1.5 s later. (Waiting
    // for the key pool instead sometimes saw a request of the test before, and spoiled the path
    // before the check.)
    for (int i = 0; i < 1000 && sharedSandbox().servedCount("gateway") == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fs::create_directories(save);
  });
  EXPECT_EQ(run({"collect", "--list", m_run.writeItemList({sandbox::Catalogue::generatedItemId(3)}).string(),
                 "--save", save.string()}),
            cli::kExitCsvNotWritten);
  EXPECT_NE(m_err.str().find("the CSV could not be written to " + save.string()), std::string::npos)
      << m_err.str();
  EXPECT_NE(m_err.str().find("CSV文件写入失败："), std::string::npos);
  const std::string rescuePrefix = (m_run.path() / "out" / "items-").string();
  EXPECT_NE(m_err.str().find("the rows were written to " + rescuePrefix), std::string::npos) << m_err.str();
  EXPECT_NE(m_out.str().find("csv: " + rescuePrefix), std::string::npos) << m_out.str();
  int rescues = 0;
  for (const auto& entry : fs::directory_iterator(m_run.path() / "out")) {
    if (entry.path().string().rfind(rescuePrefix, 0) == 0 && entry.path().extension() == ".csv") ++rescues;
  }
  EXPECT_EQ(rescues, 1);

  // The journal kept the rows: once the path is usable again, the same command writes the CSV
  // without fetching anything.
  spoiler.join();
  fs::remove(save);
  testing::resetSandbox();
  EXPECT_EQ(run({"collect", "--list", (m_run.path() / "items.txt").string(), "--save", save.string()}),
            cli::kExitOk)
      << m_err.str();
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), 0);
  EXPECT_TRUE(fs::is_regular_file(save));
}

// One id five times would be five identical listings in the seller's shop.
TEST_F(CollectCliTest, AnIdListedTwiceIsCopiedOnce) {
  const std::string twice = sandbox::Catalogue::generatedItemId(4);
  const std::string once = sandbox::Catalogue::generatedItemId(5);
  const fs::path save = m_run.path() / "items.csv";
  ASSERT_EQ(run({"collect", "--list", m_run.writeItemList({twice, once, twice, twice}).string(), "--save",
                 save.string()}),
            cli::kExitOk)
      << m_err.str();
  EXPECT_NE(m_out.str().find("下载总数： 2\n"), std::string::npos) << m_out.str();
  std::size_t logged = 0;
  for (std::size_t at = 0; (at = m_err.str().find("  宝贝 " + twice + " 已在列表中\n", at)) != std::string::npos;
       ++at)
    ++logged;
  EXPECT_EQ(logged, 2u) << m_err.str();
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), 2);
}

// A row whose pictures cannot be written is not copied (a CSV row naming missing files would pass
// for a whole one); its line says why, and the same command tries it again once the disk takes it.
TEST_F(CollectCliTest, PicturesThatCannotBeWrittenFailTheirRow) {
  const fs::path save = m_run.path() / "out" / "items.csv";
  fs::create_directories(save.parent_path());
  writeBytes(m_run.path() / "out" / "items", "a file where the picture folder goes");
  const std::string id = sandbox::Catalogue::generatedItemId(6);
  EXPECT_EQ(run({"collect", "--list", m_run.writeItemList({id}).string(), "--save", save.string()}),
            cli::kExitSomeFailed);
  EXPECT_NE(m_out.str().find("下载失败： 1\n"), std::string::npos) << m_out.str();
  EXPECT_NE(m_err.str().find("  宝贝 " + id + " 获取失败：图片无法写入磁盘："), std::string::npos) << m_err.str();
  EXPECT_TRUE(fs::is_regular_file(save));
}

TEST_F(CollectCliTest, InterruptStopsTheRunAndWritesNothing) {
  sharedSandbox().setLatencyMs("*", 50);
  std::vector<std::string> ids;
  for (int i = 1; i <= 40; ++i) ids.push_back(sandbox::Catalogue::generatedItemId(i));
  m_interrupted = true;
  const fs::path save = m_run.path() / "stopped.csv";
  EXPECT_EQ(run({"collect", "--list", m_run.writeItemList(ids).string(), "--save", save.string()}),
            cli::kExitInterrupted);
  EXPECT_FALSE(fs::exists(save));
}

TEST_F(CollectCliTest, RefusedArguments) {
  struct Case {
    std::vector<std::string> arguments;
    int exit;
    const char* message;
  };
  const fs::path missing = m_run.path() / "none.txt";
  const fs::path empty = m_run.path() / "empty.txt";
  writeBytes(empty, "not||a||list\r\n");
  const Case cases[] = {
      {{}, cli::kExitUsage, "usage: mirabex-cli COMMAND"},
      {{"fetch"}, cli::kExitUsage, "unknown command 'fetch'"},
      {{"collect"}, cli::kExitUsage, "--list FILE is required"},
      {{"collect", "--list"}, cli::kExitUsage, "--list needs a value"},
      {{"collect", "--list", "a", "--verbose"}, cli::kExitUsage, "unknown option --verbose"},
      {{"collect", "--list", "a", "b"}, cli::kExitUsage, "unexpected argument b"},
      {{"collect", "--list", missing.string()}, cli::kExitNoItems, "cannot read the item list"},
      {{"collect", "--list", empty.string()}, cli::kExitNoItems, "holds no item"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.arguments), c.exit) << ::testing::PrintToString(c.arguments);
    EXPECT_NE(m_err.str().find(c.message), std::string::npos) << m_err.str();
  }
}

TEST_F(CollectCliTest, HelpListsTheExitStatuses) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"}, {"collect", "--help"}}) {
    EXPECT_EQ(run(arguments), cli::kExitOk);
    for (const char* status : {"  0 ", "  2 ", "  3 ", "  4 ", "  5 ", "  6 ", "  130 "}) {
      EXPECT_NE(m_out.str().find(status), std::string::npos) << status << " in\n" << m_out.str();
    }
  }
}

}  // namespace
}  // namespace mirabex
