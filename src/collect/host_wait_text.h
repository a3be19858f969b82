#pragma once

#include "toolkit/gbk_text.h"

namespace mirabex {

// Servers that work waits for because they stopped answering, as the transport and the run's
// host-waiting events report them.
struct WaitingHosts {
  Text firstHost{};  // "host:port"
  int count = 1;     // how many servers are waited for, firstHost among them
};

// The sentence a seller reads of such a wait (GBK), in the log, the progress line and the window's
// status bar: "  服务器 <host:port> 没有响应，等待恢复…", or for several "  服务器 <host:port> 等 <n> 个没有响应，
// 等待恢复…".
Text hostWaitText(const WaitingHosts& hosts);

}  // namespace mirabex
