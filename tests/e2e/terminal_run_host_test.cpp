// The command line's progress line: it shows the servers a run waits for, and drops them again.

#include "cli/terminal_run_host.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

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

}  // namespace
}  // namespace mirabex
