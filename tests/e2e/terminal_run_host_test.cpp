// The command line's progress line: it shows the servers a run waits for, and drops them again, and
// its speed is the run's own.

#include "cli/terminal_run_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace mirabex {
namespace {

// What a terminal would show on its last line: the text after the last carriage return.
std::string lastLine(const std::string& written) {
  const std::size_t at = written.rfind('\r');
  return at == std::string::npos ? written : written.substr(at + 1);
}

TEST(TerminalRunHost, TheProgressLineShowsTheServersTheRunWaitsFor) {
  std::ostringstream err;
  cli::TerminalRunHost host(err, Options{}, true);
  const std::string waiting = "服务器 gw.api.taobao.com:80 没有响应，等待恢复…";

  // Before any row is done the line is there for the wait alone.
  host.hostWaiting("gw.api.taobao.com:80", true);
  EXPECT_NE(lastLine(err.str()).find(waiting), std::string::npos);

  host.progressChanged({10, 3, 3, 0});
  EXPECT_NE(lastLine(err.str()).find("3/10"), std::string::npos);
  EXPECT_NE(lastLine(err.str()).find(waiting), std::string::npos);

  host.hostWaiting("gw.api.taobao.com:80", false);
  EXPECT_NE(lastLine(err.str()).find("3/10"), std::string::npos);
  EXPECT_EQ(lastLine(err.str()).find("等待恢复"), std::string::npos);
}

// What happens to the run, in order: a server stops or starts answering, or time passes.
struct RunStep {
  enum Kind { WaitBegins, WaitEnds, Passes } kind;
  int ms;  // how long it passes, for Passes
};

struct SpeedCase {
  const char* name;
  RunProgress progress;  // after the steps
  std::vector<RunStep> steps;
  const char* speed;
};

class TerminalRunSpeed : public ::testing::TestWithParam<SpeedCase> {};

// The rows an earlier run copied are not this run's speed, nor is the time it waited for a server.
TEST_P(TerminalRunSpeed, CountsOnlyThisRunsRowsOverItsWorkingTime) {
  std::chrono::steady_clock::time_point now{};
  std::ostringstream err;
  cli::TerminalRunHost host(err, Options{}, true, [&now] { return now; });
  now += std::chrono::seconds(30);  // planning and questions before the run are not its time
  host.runStateChanged(RunState::Running);
  for (const RunStep& step : GetParam().steps) {
    if (step.kind == RunStep::Passes) {
      now += std::chrono::milliseconds(step.ms);
    } else {
      host.hostWaiting("gw.api.taobao.com:80", step.kind == RunStep::WaitBegins);
    }
  }
  host.progressChanged(GetParam().progress);
  EXPECT_NE(lastLine(err.str()).find(GetParam().speed), std::string::npos) << lastLine(err.str());
}

using S = RunStep;
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalRunSpeed,
    ::testing::Values(
        SpeedCase{"fresh", {490, 20, 20, 0, 0}, {{S::Passes, 2000}}, " 10.0 个/秒"},
        SpeedCase{"continued", {490, 420, 420, 0, 400}, {{S::Passes, 2000}}, " 10.0 个/秒"},
        SpeedCase{"continued after a wait",
                  {490, 420, 419, 1, 400},
                  {{S::Passes, 1000}, {S::WaitBegins, 0}, {S::Passes, 60000}, {S::WaitEnds, 0}, {S::Passes, 1000}},
                  " 10.0 个/秒"},
        SpeedCase{"nothing of its own yet", {490, 400, 400, 0, 400}, {{S::Passes, 2000}}, " 0.0 个/秒"}),
    [](const ::testing::TestParamInfo<SpeedCase>& testCase) {
      std::string name = testCase.param.name;
      for (char& c : name) {
        if (c == ' ' || c == ',') c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace mirabex
