#include "topapi/key_pool_messages.h"

#include "toolkit/gbk_codec.h"
#include "toolkit/gbk_pattern.h"

namespace mirabex {

Text tryNextPairLine() {
  static const Text kLine = utf8ToGbk("  通过当前App参数调用'淘宝官方接口'失败！正在尝试下一组App");
  return kLine;
}

Text noUsablePairLine() {
  static const Text kLine = utf8ToGbk(" ####################没有可用的App=========== 【请联系软件商】");
  return kLine;
}

Text itemFailedLine(const Text& itemId, const Text& reason) {
  static const GbkPattern kLine("  宝贝 %1 获取失败：%2");
  return kLine.format({itemId, reason});
}

Text itemIdNotNumberReason() {
  static const Text kReason = utf8ToGbk("宝贝ID不是有效的数字");
  return kReason;
}

Text platformRefusalReason(const Text& platformWords, const Text& code) {
  static const GbkPattern kReason("%1 [%2]");
  return kReason.format({platformWords, code});
}

Text gatewaySilentReason() { return utf8ToGbk("淘宝接口没有回复（连接中断或超时）"); }

Text gatewayRedirectReason(long status) {
  static const GbkPattern kReason("淘宝接口的回复是跳转（HTTP %1），没有跟随");
  return kReason.format({status});
}

Text gatewayServerErrorReason(long status) {
  static const GbkPattern kReason("淘宝接口服务器出错（HTTP %1)");
  return kReason.format({status});
}

Text gatewayAnswerCutReason(long status) {
  static const GbkPattern kReason("淘宝接口的回复不完整或超过大小限制（HTTP %1)");
  return kReason.format({status});
}

Text gatewayAnswerNotApiReason(long status) {
  static const GbkPattern kReason("淘宝接口的回复不是接口数据（HTTP %1)");
  return kReason.format({status});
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
