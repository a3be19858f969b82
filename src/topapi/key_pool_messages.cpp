/*
 * Builds the GBK sentences that the item fetch logs or halts with. Fixed sentences are converted
 * from UTF-8 on each call, while those with blanks use a GbkPattern built once per function, with
 * %1 and %2 filled in argument order.
 */
#include "topapi/key_pool_messages.h"

#include "toolkit/gbk_codec.h"
#include "toolkit/gbk_pattern.h"

namespace mirabex {

Text tryNextPairLine() { return utf8ToGbk("  通过当前App参数调用'淘宝官方接口'失败！正在尝试下一组App"); }

Text noUsablePairLine() { return utf8ToGbk(" ####################没有可用的App=========== 【请联系软件商】"); }

Text itemFailedLine(const Text& itemId, const Text& reason) {
  // A function-local static, so it is built on first use with thread-safe initialisation and then
  // shared by every worker.
  static const GbkPattern kLine("  宝贝 %1 获取失败：%2");
  return kLine.format({itemId, reason});
}

Text itemIdNotNumberReason() { return utf8ToGbk("宝贝ID不是有效的数字"); }

Text platformRefusalReason(const Text& platformWords, const Text& code) {
  static const GbkPattern kReason("%1 [%2]");
  return kReason.format({platformWords, code});
}

Text callFailureReason(long status, bool bodyArrived) {
  static const GbkPattern kRedirect("淘宝接口的回复是跳转（HTTP %1），没有跟随");
  static const GbkPattern kServerError("淘宝接口服务器出错（HTTP %1)");
  static const GbkPattern kCut("淘宝接口的回复不完整或超过大小限制（HTTP %1)");
  static const GbkPattern kNotApi("淘宝接口的回复不是接口数据（HTTP %1)");
  // The checks run in order, so the status decides before the body does: 302 is a redirect and 503
  // a server error whether or not a body came. Only a status below 300 or in the 400s tells a cut
  // reply (no body) from a page that is no reply.
  if (status == 0) return utf8ToGbk("淘宝接口没有回复（连接中断或超时）");
  if (status >= 300 && status < 400) return kRedirect.format({status});
  if (status >= 500) return kServerError.format({status});
  if (!bodyArrived) return kCut.format({status});
  return kNotApi.format({status});
}

Text clockSkewHaltLine(const Text& code) {
  static const GbkPattern kLine(
      "  淘宝接口拒绝了本程序的每一次调用：电脑的时钟与北京时间相差超过10分钟 [%1]，"
      "请校准电脑的日期、时间和时区后再继续采集");
  return kLine.format({code});
}

Text itemApiNotAllowedHaltLine(const Text& code) {
  static const GbkPattern kLine(
      "  淘宝接口拒绝了本程序的每一次调用：这个App不能调用宝贝接口（taobao.item.get） [%1]，"
      "请联系软件商更换App后再继续采集");
  return kLine.format({code});
}

Text requestFormatRefusedHaltLine(const Text& platformWords, const Text& code) {
  static const GbkPattern kLine(
      "  淘宝接口拒绝了本程序的每一次调用：%1 [%2]，本程序的请求格式不被接受，请联系软件商升级后再继续采集");
  return kLine.format({platformWords, code});
}

}  // namespace mirabex
