// The real mirabex-cli killed at several points of a run and the same command run again, a second
// run on a save path that one holds, and adds into one list file at once.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/exit_codes.h"
#include "e2e/support/in_process_cli.h"
#include "collect/run_journal.h"
#include "sandbox/catalogue.h"
#include "support/csv_reader.h"
#include "support/run_directory.h"
#include "support/sandbox_environment.h"
#include "support/test_text.h"
#include "toolkit/gbk_codec.h"

extern char** environ;

namespace mirabex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readBytes;
using testing::sharedSandbox;

constexpr int kRows = 20;
constexpr int kWorkers = 5;
constexpr int kLayout5HeaderLines = 3;

// mirabex-cli in a process of its own, its output in files.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& arguments, const fs::path& outputBase) {
    std::vector<char*> argv;
    std::string program = MIRABEX_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = outputBase.string() + ".out";
    const std::string err = outputBase.string() + ".err";
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ChildProcess() {
    if (m_pid > 0 && !m_ended) {
      ::kill(m_pid, SIGKILL);
      wait();
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return m_pid; }
  bool running() {
    if (m_ended) return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_ended = true;
      m_status = status;
    }
    return !m_ended;
  }
  // The exit status, or 128 + the signal that ended it.
  int wait() {
    if (!m_ended) {
      ::waitpid(m_pid, &m_status, 0);
      m_ended = true;
    }
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
  }
  void kill(int signal) { ::kill(m_pid, signal); }

 private:
  pid_t m_pid = -1;
  bool m_ended = false;
  int m_status = 0;
};

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout = 60s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The data rows with every picture name (32 hex digits) made alike, sorted: picture names carry the
// time, and rows end in whatever order the workers finish them.
std::vector<std::vector<std::string>> normalisedRows(const fs::path& csv) {
  const std::string text = std::regex_replace(readBytes(csv), std::regex("[0-9A-Fa-f]{32}"), "#");
  testing::CsvRecords records = testing::parseCsv(text);
  if (records.size() < kLayout5HeaderLines) return {};
  std::vector<std::vector<std::string>> rows(records.begin() + kLayout5HeaderLines, records.end());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Files of the picture folder whose name no row of the CSV gives.
std::vector<std::string> unnamedPictures(const fs::path& folder, const fs::path& csv) {
  const std::string text = readBytes(csv);
  std::vector<std::string> unnamed;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && text.find(entry.path().stem().string()) == std::string::npos) {
      unnamed.push_back(entry.path().lexically_relative(folder).string());
    }
  }
  return unnamed;
}

class InterruptedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::resetSandbox();
    m_run.writeOptions(5);
    m_list = m_run.writeItemList(ids());
    fs::create_directories(m_save.parent_path());
  }
  void TearDown() override { testing::resetSandbox(); }

  static std::vector<std::string> ids() {
    std::vector<std::string> ids;
    for (int i = 1; i <= kRows; ++i) ids.push_back(sandbox::Catalogue::generatedItemId(i));
    return ids;
  }

  std::vector<std::string> collectArguments() const {
    return {"collect",
            "--list",
            m_list.string(),
            "--save",
            m_save.string(),
            "--options",
            m_run.optionsFolder().string()};
  }

  int runInProcess(const std::vector<std::string>& arguments) {
    return testing::runCliInProcess(arguments, m_run.gbkPath(), m_out, m_err, &m_interrupted);
  }

  RunJournalState journalOnDisk() const { return readRunJournal(utf8ToGbk(m_save.string())); }
  int gatewayRequests() const { return sharedSandbox().servedCount("gateway"); }

  testing::RunDirectory m_run;
  fs::path m_list;
  fs::path m_save = m_run.path() / "out" / "items.csv";
  std::ostringstream m_out;
  std::ostringstream m_err;
  std::atomic<bool> m_interrupted{false};
};

enum class KillPoint { BeforeFirstRow, MidRun, MidRunTornTail, WhileWritingCsv };

struct KillCase {
  const char* name;
  KillPoint point;
};

class KilledRunTest : public InterruptedRunTest, public ::testing::WithParamInterface<KillCase> {};

// A run killed outright and the same command again: the CSV holds what an uninterrupted run writes,
// the rows the journal kept are not fetched again, and no picture is left that no row names.
TEST_P(KilledRunTest, TheSameCommandContinuesWhereTheKilledRunStopped) {
  ASSERT_EQ(runInProcess(collectArguments()), cli::kExitOk) << m_err.str();
  const auto uninterrupted = normalisedRows(m_save);
  ASSERT_EQ(uninterrupted.size(), static_cast<std::size_t>(kRows));
  fs::remove_all(m_save.parent_path());
  fs::create_directories(m_save.parent_path());

  const KillPoint point = GetParam().point;
  int copiedAtKill = 0;
  int requestsBeforeKill = 0;
  // The end of a run is quick: when the child has finished before the kill landed, try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    testing::resetSandbox();
    // Slow enough for the journal to be written more than once before the end.
    sharedSandbox().setLatencyMs("gateway", point == KillPoint::BeforeFirstRow ? 5000 : 400);
    ChildProcess child(collectArguments(), m_run.path() / "child");
    ASSERT_GT(child.pid(), 0);
    const bool reached = waitFor([&] {
      if (!child.running()) return true;
      const RunJournalState journal = journalOnDisk();
      switch (point) {
        case KillPoint::BeforeFirstRow:
          return journal.present;
        case KillPoint::MidRun:
        case KillPoint::MidRunTornTail:
          return journal.copiedRows() >= kWorkers;
        case KillPoint::WhileWritingCsv:
          return journal.copiedRows() == kRows;
      }
      return false;
    });
    ASSERT_TRUE(reached);
    child.kill(SIGKILL);
    const int status = child.wait();
    if (status != 128 + SIGKILL) {
      ASSERT_EQ(status, cli::kExitOk) << readBytes(m_run.path() / "child.err");
      fs::remove_all(m_save.parent_path());
      fs::create_directories(m_save.parent_path());
      continue;
    }
    if (point == KillPoint::MidRunTornTail) {
      // As a kill in the middle of a write leaves it: the last record cut short.
      const fs::path records = m_save.parent_path() / "items.journal" / "rows";
      fs::resize_file(records, fs::file_size(records) - 7);
    }
    copiedAtKill = journalOnDisk().copiedRows();
    requestsBeforeKill = gatewayRequests();
    break;
  }
  ASSERT_TRUE(journalOnDisk().present) << "the child finished before every kill";
  if (point == KillPoint::MidRun) {
    EXPECT_LT(copiedAtKill, kRows);
  }
  // The row whose record was torn is fetched again: one more than the rows in flight.
  const int fetchedAgain = point == KillPoint::MidRunTornTail ? 1 : 0;
  if (point == KillPoint::WhileWritingCsv) {
    EXPECT_EQ(copiedAtKill, kRows);
  }

  testing::resetSandbox();
  ASSERT_EQ(runInProcess(collectArguments()), cli::kExitOk) << m_err.str();
  EXPECT_NE(m_err.str().find("继续上次未完成的采集：已完成 " + std::to_string(copiedAtKill) + "/" +
                             std::to_string(kRows)),
            std::string::npos)
      << m_err.str();
  EXPECT_EQ(gatewayRequests(), kRows - copiedAtKill);
  EXPECT_LE(requestsBeforeKill + gatewayRequests(), kRows + kWorkers + fetchedAgain);
  EXPECT_EQ(normalisedRows(m_save), uninterrupted);
  EXPECT_EQ(unnamedPictures(m_save.parent_path() / "items", m_save), std::vector<std::string>{});
  EXPECT_FALSE(journalOnDisk().present);
  EXPECT_FALSE(fs::exists(m_save.parent_path() / "items.journal"));
}

INSTANTIATE_TEST_SUITE_P(Points, KilledRunTest,
                         ::testing::Values(KillCase{"beforeTheFirstRow", KillPoint::BeforeFirstRow},
                                           KillCase{"midRun", KillPoint::MidRun},
                                           KillCase{"midRunWithATornJournalTail", KillPoint::MidRunTornTail},
                                           KillCase{"whileWritingTheCsv", KillPoint::WhileWritingCsv}),
                         [](const ::testing::TestParamInfo<KillCase>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

// A closed terminal stops the run as Ctrl+C does: status 130, the journal kept, and the way on named.
TEST_F(InterruptedRunTest, HangUpKeepsTheJournalAndSaysHowToGoOn) {
  sharedSandbox().setLatencyMs("gateway", 400);
  ChildProcess child(collectArguments(), m_run.path() / "child");
  ASSERT_TRUE(waitFor([&] {
    return readBytes(m_run.path() / "child.err").find("个宝贝 下载完成！") != std::string::npos ||
           !child.running();
  }));
  child.kill(SIGHUP);
  EXPECT_EQ(child.wait(), cli::kExitInterrupted);
  const std::string err = readBytes(m_run.path() / "child.err");
  EXPECT_NE(err.find("run the same command again to continue"), std::string::npos) << err;
  const RunJournalState journal = journalOnDisk();
  EXPECT_TRUE(journal.present);
  EXPECT_FALSE(journal.finished);
  EXPECT_GE(journal.copiedRows(), 1);
}

// The same copy again takes the items its killed run gathered, without reading the shop again.
TEST_F(InterruptedRunTest, TheSameCopyContinuesWithoutGatheringAgain) {
  const std::vector<std::string> copy = {"copy",   "--mode",        "shop",      "http://shop1002.taobao.com/",
                                         "--save", m_save.string(), "--options", m_run.optionsFolder().string()};
  int copiedAtKill = 0;
  for (int attempt = 0; attempt < 5 && copiedAtKill == 0; ++attempt) {
    testing::resetSandbox();
    sharedSandbox().setLatencyMs("gateway", 600);
    ChildProcess child(copy, m_run.path() / "child");
    ASSERT_TRUE(waitFor([&] { return journalOnDisk().copiedRows() >= 1 || !child.running(); }));
    child.kill(SIGKILL);
    if (child.wait() == 128 + SIGKILL) copiedAtKill = journalOnDisk().copiedRows();
  }
  ASSERT_GT(copiedAtKill, 0) << "the child finished before every kill";
  const int rows = journalOnDisk().totalRows();

  testing::resetSandbox();
  ASSERT_EQ(runInProcess(copy), cli::kExitOk) << m_err.str();
  EXPECT_NE(m_err.str().find("继续上次未完成的采集：已完成 " + std::to_string(copiedAtKill) + "/" +
                             std::to_string(rows)),
            std::string::npos)
      << m_err.str();
  EXPECT_EQ(sharedSandbox().servedCount("shop") + sharedSandbox().servedCount("category"), 0);
  EXPECT_EQ(gatewayRequests(), rows - copiedAtKill);
  EXPECT_EQ(normalisedRows(m_save).size(), static_cast<std::size_t>(rows));
  EXPECT_EQ(unnamedPictures(m_save.parent_path() / "items", m_save), std::vector<std::string>{});
}

// A run that finished with failed rows keeps its journal; the same command fetches only those again
// and writes the CSV with every row copied so far.
TEST_F(InterruptedRunTest, TheSameCommandRetriesOnlyTheFailedRows) {
  std::vector<std::string> withFailure = ids();
  withFailure.resize(6);
  for (const sandbox::SandboxItem& item : sharedSandbox().catalogue().items()) withFailure.push_back(item.numIid);
  m_list = m_run.writeItemList(withFailure);
  ASSERT_EQ(runInProcess(collectArguments()), cli::kExitSomeFailed) << m_err.str();
  const auto firstRows = normalisedRows(m_save);
  EXPECT_EQ(unnamedPictures(m_save.parent_path() / "items", m_save), std::vector<std::string>{});
  const RunJournalState finished = journalOnDisk();
  ASSERT_TRUE(finished.finished);
  ASSERT_EQ(finished.failedRows(), 1);
  EXPECT_FALSE(finished.outcomes.begin()->second.itemId.empty());

  testing::resetSandbox();
  EXPECT_EQ(runInProcess(collectArguments()), cli::kExitSomeFailed) << m_err.str();
  EXPECT_NE(m_err.str().find("只重试上次失败的宝贝：1 个"), std::string::npos) << m_err.str();
  EXPECT_EQ(gatewayRequests(), 1);
  EXPECT_EQ(normalisedRows(m_save), firstRows);

  // --fresh starts over: every row is fetched again.
  testing::resetSandbox();
  EXPECT_EQ(runInProcess([&] {
              auto arguments = collectArguments();
              arguments.push_back("--fresh");
              return arguments;
            }()),
            cli::kExitSomeFailed);
  EXPECT_EQ(gatewayRequests(), static_cast<int>(withFailure.size()));
  EXPECT_EQ(unnamedPictures(m_save.parent_path() / "items", m_save), std::vector<std::string>{});
}

TEST_F(InterruptedRunTest, ASecondRunOnTheSavePathIsRefusedNamingTheHolder) {
  sharedSandbox().setLatencyMs("gateway", 5000);
  ChildProcess child(collectArguments(), m_run.path() / "child");
  ASSERT_TRUE(waitFor([&] { return journalOnDisk().present || !child.running(); }));
  ASSERT_TRUE(child.running()) << readBytes(m_run.path() / "child.err");

  EXPECT_EQ(runInProcess(collectArguments()), cli::kExitUsage);
  EXPECT_NE(m_err.str().find(m_save.string()), std::string::npos) << m_err.str();
  EXPECT_NE(m_err.str().find(std::to_string(child.pid())), std::string::npos) << m_err.str();
  EXPECT_EQ(sharedSandbox().servedCount("keypool"), 1);  // refused before any request of its own
  child.kill(SIGKILL);
}

// Every add keeps its row however the adds interleave.
TEST_F(InterruptedRunTest, AddsIntoOneListFileAtOnceLoseNoRow) {
  constexpr int kAdds = 8;
  const fs::path list = m_run.path() / "shared.txt";
  std::vector<std::unique_ptr<ChildProcess>> adds;
  for (int i = 1; i <= kAdds; ++i) {
    adds.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{"add", "--mode", "item",
                                 "http://item.taobao.com/item.htm?id=" + sandbox::Catalogue::generatedItemId(i),
                                 "--list", list.string(), "--options", m_run.optionsFolder().string()},
        m_run.path() / ("add" + std::to_string(i))));
  }
  for (auto& add : adds) EXPECT_EQ(add->wait(), cli::kExitOk);
  const std::string text = readBytes(list);
  for (int i = 1; i <= kAdds; ++i) {
    EXPECT_NE(text.find("||" + sandbox::Catalogue::generatedItemId(i) + "||"), std::string::npos) << text;
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kAdds);
  EXPECT_FALSE(fs::exists(m_run.path() / ".shared.txt.lock"));  // the lock goes with the last add
}

}  // namespace
}  // namespace mirabex
