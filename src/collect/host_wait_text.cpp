/*
 * Formats the notice a seller reads about servers that stopped answering.
 */
#include "collect/host_wait_text.h"

#include <string>

#include "toolkit/gbk_codec.h"

namespace mirabex {

Text hostWaitText(const WaitingHosts& hosts) {
  static const Text kServer = utf8ToGbk("  服务器 ");
  static const Text kAmong = utf8ToGbk(" 等 ");
  static const Text kCount = utf8ToGbk(" 个");
  static const Text kNotAnswering = utf8ToGbk("没有响应，等待恢复…");
  Text text = kServer + hosts.firstHost;
  // A single server takes one space here; several, say a count of 3, give " 等 3 个".
  text += hosts.count > 1 ? kAmong + std::to_string(hosts.count) + kCount : Text(" ");
  return text + kNotAnswering;
}

}  // namespace mirabex
