// Ctrl+C during mirabex-cli add and copy, while the probe or the crawl is still fetching.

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
#include "support/run_directory.h"
#include "support/sandbox_environment.h"

namespace mirabex::cli {
namespace {

namespace fs = std::filesystem;

using mirabex::testing::RunDirectory;
using mirabex::testing::sharedSandbox;

// One add or copy run to cut short, and how the sandbox holds up the address's pages meanwhile.
struct InterruptCase {
  const char* name;
  std::vector<std::string> arguments;  // the command, its mode and address; the output path is added
  const char* outputOption;            // "--list" or "--save"
  const char* pageKind;                // the sandbox's kind of the address's pages
  bool hang;                           // else every page is slow, so Ctrl+C comes during the crawl
  // Time from the start of the run until the flag is set: 300 ms lands while a hung probe waits,
  // and 2500 ms lands after the first page's 1500 ms delay, inside the crawl.
  std::chrono::milliseconds interruptAfter;
};

class AddressInterruptTest : public ::testing::TestWithParam<InterruptCase> {
 protected:
  // setFault and setLatencyMs below change the shared sandbox, so each case starts from a reset
  // one.
  void SetUp() override { mirabex::testing::resetSandbox(); }

  // Each case gets a folder of its own for the output path and the options folder.
  RunDirectory m_folder{RunDirectory::SavedOptions::None};
};

// The command stops at once with 130 and writes nothing, instead of waiting out the fetches.
TEST_P(AddressInterruptTest, EndsPromptlyAndWritesNothing) {
  const InterruptCase& c = GetParam();
  if (c.hang) {
    sharedSandbox().setFault(c.pageKind, sandbox::Fault::Hang);
  } else {
    sharedSandbox().setLatencyMs(c.pageKind, 1500);
  }
  const fs::path output = m_folder.path() / "output";
  // A copy, because the parameter is const and the output options are appended.
  std::vector<std::string> arguments = c.arguments;
  arguments.insert(arguments.end(),
                   {c.outputOption, output.string(), "--options", m_folder.optionsFolder().string()});

  // The flag reaches the command through the context; the thread below sets it as a Ctrl+C would.
  std::atomic<bool> interrupted{false};
  std::ostringstream out;
  std::ostringstream err;
  CommandContext context{.out = out,
                         .err = err,
                         .errIsTerminal = false,
                         .runDirectory = m_folder.gbkPath(),
                         .interrupted = &interrupted};
  // std::jthread joins when it leaves scope, so the thread ends before interrupted goes away, even
  // after a failed expectation.
  std::jthread pressCtrlC([&] {
    std::this_thread::sleep_for(c.interruptAfter);
    interrupted = true;
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(CliApp().run(arguments, context), kExitInterrupted) << err.str();
  // Far below the 90-second fetch time-out and the crawl's own length.
  EXPECT_LT(std::chrono::steady_clock::now() - started, c.interruptAfter + std::chrono::seconds(20));
  EXPECT_NE(err.str().find("stopped; nothing was written"), std::string::npos) << err.str();
  // The output path itself must be absent, not merely empty.
  EXPECT_FALSE(fs::exists(output));
}

// Both modes of add and copy are cut during the probe and during the crawl.
INSTANTIATE_TEST_SUITE_P(
    Commands, AddressInterruptTest,
    ::testing::Values(InterruptCase{"AddDuringProbe",
                                    {"add", "--mode", "shop", "http://shop1003.taobao.com/"},
                                    "--list",
                                    "shop",
                                    true,
                                    std::chrono::milliseconds(300)},
                      InterruptCase{"AddDuringCrawl",
                                    {"add", "--mode", "shop", "http://shop1003.taobao.com/"},
                                    "--list",
                                    "shop",
                                    false,
                                    std::chrono::milliseconds(2500)},
                      InterruptCase{"CopyDuringProbe",
                                    {"copy", "--mode", "category",
                                     "http://shop1003.taobao.com/search.htm?search=y&scid=5003&x=1"},
                                    "--save",
                                    "category",
                                    true,
                                    std::chrono::milliseconds(300)},
                      InterruptCase{"CopyDuringCrawl",
                                    {"copy", "--mode", "shop", "http://shop1003.taobao.com/"},
                                    "--save",
                                    "shop",
                                    false,
                                    std::chrono::milliseconds(2500)}),
    [](const ::testing::TestParamInfo<InterruptCase>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace mirabex::cli
