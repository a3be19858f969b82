/*
 * Builds each GBK log line and export-failure reason shown to the seller. The log lines start with
 * two spaces and the failure reasons do not. Lines with values fill a pattern whose parts %1, %2
 * and %3 take the arguments in order.
 */
#include "itemlist/list_messages.h"

#include "toolkit/gbk_codec.h"
#include "toolkit/gbk_pattern.h"

namespace mirabex {

Text alreadyListedMessage(const Text& itemId) {
  // A function-local static, so the pattern is built once, on the first call, and that first use
  // is safe from any thread.
  static const GbkPattern kLine("  宝贝 %1 已在列表中");
  return kLine.format({itemId});
}

// Each fixed line is converted from UTF-8 to GBK again on every call.
Text crawlBusyLine() { return utf8ToGbk("  还有店铺或分类的宝贝列表正在读取中，请等读取完成后再添加！"); }

Text itemAddressNotFoundLine() { return utf8ToGbk("  地址输入不正确，未识别到宝贝！"); }

Text shopAddressNotFoundLine() { return utf8ToGbk("  店铺地址输入不正确，未识别到宝贝！"); }

Text categoryAddressNotFoundLine() { return utf8ToGbk("  分类地址输入不正确，未识别到宝贝！"); }

Text categoryPageEmptyLine() { return utf8ToGbk("  店铺地址输入不正确，未识别到宝贝！1"); }

Text itemCountLine(const Text& count) {
  static const GbkPattern kLine("  共搜索到：%1 个商品");
  return kLine.format({count});
}

Text noPagesLine() { return utf8ToGbk("  该分类未识别到宝贝！"); }

Text pageRangeLine(const Text& lastPage, const Text& pageCount) {
  static const GbkPattern kLine("  宝贝页码从第 1 页到第  %1  页下载，总页码数是 %2 页！");
  return kLine.format({lastPage, pageCount});
}

Text tooManyPagesLine(int pagesRead) {
  static const GbkPattern kLine("  页数太多，只读取前%1页");
  return kLine.format({pagesRead});
}

Text pageReadingLine(int thread, int page, int pageTotal) {
  static const GbkPattern kLine("  线程：%1  正在读取宝贝列表 第：  %2 /%3 页");
  return kLine.format({thread, page, pageTotal});
}

Text pageReadLine(int thread, int listRows) {
  static const GbkPattern kLine("  线程：%1  读取成功，成功提取了：  %2  个宝贝");
  return kLine.format({thread, listRows});
}

Text crawlFinishedLine(int listRows) {
  static const GbkPattern kLine("  宝贝下载完成 【共提取了：  %1  个宝贝】");
  return kLine.format({listRows});
}

Text pageCertificateRefusedLine(const Text& refused) {
  // The transport's sentence is only indented to match the other log lines, and its words are left
  // as they are.
  static const GbkPattern kLine("  %1");
  return kLine.format({refused});
}

Text tooManyRowsForSheetReason() { return utf8ToGbk("宝贝太多，超出了表格的行数"); }

Text sheetNotCreatedReason() { return utf8ToGbk("无法创建表格"); }

Text sheetNotWrittenReason(std::string_view cause) {
  static const GbkPattern kReason("表格写入失败：%1");
  // The cause is UTF-8, so it is converted first, so that the whole reason is GBK.
  return kReason.format({utf8ToGbk(cause)});
}

}  // namespace mirabex
