/*
 * Builds the GBK text of a collection run's log lines, per-item failure reasons and problem
 * messages. Each pattern is a function-local static, which the language builds once even when
 * several threads reach it first together. Its %1, %2 and so on take the format arguments in the
 * order given. Fixed texts are converted from UTF-8 on every call, except the key-pool message,
 * which is kept. Where there are two patterns, the values decide: a detail only when not empty, a
 * process number only above zero, a host count only above one.
 */
#include "collect/run_messages.h"

#include "toolkit/gbk_codec.h"
#include "toolkit/gbk_pattern.h"
#include "topapi/key_pool_messages.h"

namespace mirabex {
namespace {

// "10 分钟" for the log; whole seconds below a minute.
Text durationText(std::chrono::milliseconds duration) {
  static const GbkPattern kMinutes("%1 分钟");
  static const GbkPattern kSeconds("%1 秒");
  // duration_cast truncates: 125000 ms is 125 seconds, which passes 60 and shows as 2 minutes with
  // the 5 left over dropped, while 999 ms shows as 0 seconds.
  const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  if (seconds >= 60) return kMinutes.format({seconds / 60});
  return kSeconds.format({seconds});
}

// Maps a history problem to the words shown after the history label; None and Other leave the
// switch and get the general unusable wording.
Text historyProblemWords(HistoryProblem problem) {
  switch (problem) {
    case HistoryProblem::CannotOpen:
      return utf8ToGbk("无法打开");
    case HistoryProblem::NotADatabase:
      return utf8ToGbk("文件已损坏");
    case HistoryProblem::ReadOnly:
      return utf8ToGbk("文件只读，无法写入");
    case HistoryProblem::Busy:
      return utf8ToGbk("被另一个程序占用");
    case HistoryProblem::DiskFull:
      return utf8ToGbk("磁盘已满");
    case HistoryProblem::NewerSchema:
      return utf8ToGbk("由更新版本的程序写入");
    case HistoryProblem::None:
    case HistoryProblem::Other:
      break;
  }
  return utf8ToGbk("无法使用");
}

}  // namespace

// Arguments fill the pattern in order: thread, row, total rows, then the list title.
Text itemStartLine(int thread, int row, int totalRows, const Text& listTitle) {
  static const GbkPattern kLine("线程：%1  开始下载 第：%2/%3 个宝贝:%4");
  return kLine.format({thread, row, totalRows, listTitle});
}

Text basicFieldsStartLine(int thread, int row, int totalRows) {
  static const GbkPattern kLine("线程：%1  开始获取 第：%2/%3 个宝贝   基本信息！");
  return kLine.format({thread, row, totalRows});
}

Text basicFieldsDoneLine(int thread, int row, int totalRows) {
  static const GbkPattern kLine("线程：%1  获取成功 第：%2/%3 个宝贝   基本信息！");
  return kLine.format({thread, row, totalRows});
}

Text descriptionStartLine(int thread, int row, int totalRows) {
  static const GbkPattern kLine("线程：%1  开始获取 第：%2/%3  个宝贝   描述信息！");
  return kLine.format({thread, row, totalRows});
}

Text descriptionDoneLine(int thread, int row, int totalRows) {
  static const GbkPattern kLine("线程：%1  成功获取 第：%2/%3  个宝贝   描述信息！");
  return kLine.format({thread, row, totalRows});
}

Text itemDownloadedLine(int thread, int row, int totalRows) {
  static const GbkPattern kLine(" 线程：%1 第：%2/%3 个宝贝 下载完成！");
  return kLine.format({thread, row, totalRows});
}

// Logged for an item that matches its last copy, so it is not copied again.
Text itemUnchangedLine(const Text& itemId) {
  static const GbkPattern kLine("  宝贝 %1 与上次复制时相同，不再复制");
  return kLine.format({itemId});
}

// The reason is formatted first and handed with the item id to itemFailedLine, so this line and
// the two below read like other lines built by itemFailedLine.
Text pictureNotWrittenLine(const Text& itemId, const Text& picturePath) {
  static const GbkPattern kReason("图片无法写入磁盘：%1");
  return itemFailedLine(itemId, kReason.format({picturePath}));
}

Text untitledItemLine(const Text& itemId) {
  return itemFailedLine(itemId, utf8ToGbk("宝贝没有标题，不能列入CSV"));
}

Text pictureGoneLine(const Text& itemId, const Text& picturePath) {
  static const GbkPattern kReason("图片文件不在磁盘上：%1");
  return itemFailedLine(itemId, kReason.format({picturePath}));
}

// picture and pictureCount give the description picture's place, as in 3 of 7; the skipped,
// deleted and retry variants below take the same five numbers in the same order.
Text descriptionPictureLine(int thread, int row, int totalRows, int picture, int pictureCount) {
  static const GbkPattern kLine(" 线程：%1  正在下载第:%2/%3 个宝贝 描述图片 %4/%5");
  return kLine.format({thread, row, totalRows, picture, pictureCount});
}

Text descriptionPictureSkippedLine(int thread, int row, int totalRows, int picture, int pictureCount) {
  static const GbkPattern kLine(" 线程：%1  正在下载第:%2/%3 个宝贝 描述图片 %4/%5  非淘宝空间图片 已跳过");
  return kLine.format({thread, row, totalRows, picture, pictureCount});
}

Text descriptionPictureDeletedLine(int thread, int row, int totalRows, int picture, int pictureCount) {
  // Logged when a description picture came back with zero bytes and was deleted; the next two
  // lines cover a fresh attempt and its failure.
  static const GbkPattern kLine(" 线程：%1  第:%2/%3 个宝贝 描述图片 字节集为0 已经删除 %4/%5");
  return kLine.format({thread, row, totalRows, picture, pictureCount});
}

Text descriptionPictureRetryLine(int thread, int row, int totalRows, int picture, int pictureCount) {
  static const GbkPattern kLine(" 线程：%1  第:%2/%3 个宝贝 描述图片 字节集为0 正在重新下载 %4/%5");
  return kLine.format({thread, row, totalRows, picture, pictureCount});
}

Text descriptionPictureRetryFailedLine(int thread, int row, int totalRows, int picture, int pictureCount) {
  static const GbkPattern kLine(" 线程：%1  第:%2/%3 个宝贝 描述图片 字节集为0 重新下载失败===已经删除图片 %4/%5");
  return kLine.format({thread, row, totalRows, picture, pictureCount});
}

Text descriptionFolderFailedLine(int thread, int row, int totalRows, const Text& folder) {
  static const GbkPattern kLine(" 线程：%1  第:%2/%3 个宝贝 描述图片文件夹无法创建：%4");
  return kLine.format({thread, row, totalRows, folder});
}

Text mainPicturesStartLine(int row, int totalRows) {
  static const GbkPattern kLine("  开始下载 第：%1/%2  个宝贝   宝贝主图数据！");
  return kLine.format({row, totalRows});
}

Text mainPictureLine(int picture, int pictureCount) {
  static const GbkPattern kLine("  正在下载 第：%1/%2  张 宝贝主图数据... ");
  return kLine.format({picture, pictureCount});
}

// The failed picture's address is logged, and the text says the picture was not listed among the
// item's pictures.
Text mainPictureFailedLine(int picture, int pictureCount, const Text& url) {
  static const GbkPattern kLine("  下载失败 第：%1/%2  张 宝贝主图数据，未列入宝贝图片：%3");
  return kLine.format({picture, pictureCount, url});
}

Text mainPicturesDoneLine(int row, int totalRows) {
  static const GbkPattern kLine("  下载完毕 第：%1/%2  个宝贝   宝贝主图数据！");
  return kLine.format({row, totalRows});
}

Text propertyPicturesStartLine(int row, int totalRows) {
  static const GbkPattern kLine("  开始下载 第：%1/%2  个宝贝   销售属性图片数据！");
  return kLine.format({row, totalRows});
}

Text propertyPictureLine(int picture, int pictureCount) {
  static const GbkPattern kLine("  正在下载 第：%1/%2  张 销售属性图片数据... ");
  return kLine.format({picture, pictureCount});
}

Text propertyPictureFailedLine(int picture, int pictureCount, const Text& url) {
  static const GbkPattern kLine("  下载失败 第：%1/%2  张 销售属性图片数据，未列入宝贝图片：%3");
  return kLine.format({picture, pictureCount, url});
}

Text propertyPicturesDoneLine(int row, int totalRows) {
  static const GbkPattern kLine("  下载完毕 第：%1/%2  个宝贝   销售属性图片数据！");
  return kLine.format({row, totalRows});
}

// The pattern only indents the text; the refusal wording comes from the caller.
Text certificateRefusedLine(const Text& refused) {
  static const GbkPattern kLine("  %1");
  return kLine.format({refused});
}

// rest goes through durationText, so a wait under a minute is shown in seconds.
Text waitingForKeyPairsLine(std::chrono::milliseconds rest) {
  static const GbkPattern kLine("  所有App都被限制调用，等待 %1 后继续…");
  return kLine.format({durationText(rest)});
}

// Reason for giving up when every app is limited for longer than the wait allowed.
Text keyPairsRestTooLongReason(std::chrono::milliseconds rest) {
  static const GbkPattern kReason("  所有App都被限制调用 %1，超过了等待时间");
  return kReason.format({durationText(rest)});
}

Text hostWaitText(const WaitingHosts& hosts) {
  static const GbkPattern kOne("  服务器 %1 没有响应，等待恢复…");
  static const GbkPattern kSeveral("  服务器 %1 等 %2 个没有响应，等待恢复…");
  // With 3 hosts, the second pattern names the first host and the count 3; with 1, or a count of
  // 0, only the first host is named.
  if (hosts.count > 1) return kSeveral.format({hosts.firstHost, hosts.count});
  return kOne.format({hosts.firstHost});
}

// The host and how long it has been silent, for a caller to use as a reason.
Text hostSilentTooLongReason(const Text& host, std::chrono::milliseconds giveUpAfter) {
  static const GbkPattern kReason("  服务器 %1 已经 %2没有响应");
  return kReason.format({host, durationText(giveUpAfter)});
}

// The reason comes first, then fixed words saying the collection stopped and can be continued
// later.
Text runInterruptedLine(const Text& reason) {
  static const GbkPattern kLine("%1，采集已中断，可以稍后继续采集");
  return kLine.format({reason});
}

// Gives how many leading rows all failed, the platform's words and its code, and asks the user to
// check the app and network settings.
Text firstRowsRefusedLine(int rows, const Text& platformWords, const Text& code) {
  static const GbkPattern kLine(
      "  前 %1 个宝贝都获取失败，没有一个成功：%2 [%3]，请检查App和网络设置或联系软件商后再继续采集");
  return kLine.format({rows, platformWords, code});
}

// Ends a run with the thread, the last row, the total, and counts of the rows that succeeded and
// failed.
Text runFinishedLine(int thread, int lastRow, int totalRows, int succeededRows, int failedRows) {
  static const GbkPattern kLine(" 线程：%1 第：%2/%3 个宝贝 下载完成！成功： %4 失败：%5");
  return kLine.format({thread, lastRow, totalRows, succeededRows, failedRows});
}

Text picturesFailedLine(int failedPictures) {
  static const GbkPattern kLine("  图片下载失败：%1 张");
  return kLine.format({failedPictures});
}

Text historyCountLogLine(const Text& countLine) {
  static const GbkPattern kLine("  %1");
  return kLine.format({countLine});
}

Text csvWriteFailedLine(const Text& path, const Text& reason) {
  static const GbkPattern kLine("  CSV文件写入失败：%1  原因：%2");
  return kLine.format({path, reason});
}

// Pairs with csvWriteFailedLine: this line reports where the rows were saved instead, and
// rowsNotSavedLine reports that the second save failed too.
Text rowsSavedElsewhereLine(const Text& path) {
  static const GbkPattern kLine("  宝贝数据已另存到：%1");
  return kLine.format({path});
}

Text rowsNotSavedLine() { return utf8ToGbk("  另存也失败，宝贝数据没有保存"); }

Text copyReportFailedLine(const Text& reportPath) {
  static const GbkPattern kLine("  复制报告写入失败：%1");
  return kLine.format({reportPath});
}

Text csvWriteFailureReason(WriteFailureKind kind) {
  // BlockedByFile shares the folder-missing wording; ReadOnlyFile, FolderNotWritable and Unknown
  // fall through to the general wording naming permissions, a full disk or another program.
  switch (kind) {
    case WriteFailureKind::IsFolder:
      return utf8ToGbk("保存路径是一个文件夹");
    case WriteFailureKind::BlockedByFile:
    case WriteFailureKind::FolderMissing:
      return utf8ToGbk("保存文件夹不存在");
    case WriteFailureKind::ReadOnlyFile:
    case WriteFailureKind::FolderNotWritable:
    case WriteFailureKind::Unknown:
      break;
  }
  return utf8ToGbk("无法写入文件（没有权限、磁盘已满或文件被其他程序占用）");
}

Text savePathEmptyReason() { return utf8ToGbk("保存路径为空"); }

Text historyUnusableLine(const HistoryFailure& failure, const Text& historyPath) {
  static const GbkPattern kLine("复制记录%1：%2，复制照常进行，本次不使用也不记录复制记录");
  static const GbkPattern kWithDetail("复制记录%1(%2)：%3，复制照常进行，本次不使用也不记录复制记录");
  const Text problem = historyProblemWords(failure.problem);
  // An empty detail selects the shorter pattern; otherwise the detail is shown in parentheses
  // after the problem words.
  if (failure.detail.empty()) return kLine.format({problem, historyPath});
  return kWithDetail.format({problem, failure.detail, historyPath});
}

Text skippedCopiedLine(int skippedRows) {
  static const GbkPattern kLine("已复制过，跳过：%1 个");
  return kLine.format({skippedRows});
}

// The three counts fill new, changed and unchanged, in that order.
Text historyChangesLine(int newRows, int changedRows, int unchangedRows) {
  static const GbkPattern kLine("新宝贝 %1，已变化 %2，未变化 %3");
  return kLine.format({newRows, changedRows, unchangedRows});
}

Text nothingToWriteLine() { return utf8ToGbk("没有新的或变化的宝贝，没有写入CSV文件"); }

Text listFileSource(const Text& listPath) {
  static const GbkPattern kSource("列表文件 %1");
  return kSource.format({listPath});
}

Text retryFailedRowsLine(int failedRows) {
  static const GbkPattern kLine("只重试上次失败的宝贝：%1 个");
  return kLine.format({failedRows});
}

// doneRows of totalRows, as in 40/100, for a run that goes on from where it stopped.
Text continuedRunLine(int doneRows, int totalRows) {
  static const GbkPattern kLine("继续上次未完成的采集：已完成 %1/%2");
  return kLine.format({doneRows, totalRows});
}

Text savePathNameInvalidProblem(const Text& csvPath) {
  static const GbkPattern kProblem("保存的文件名不正确：%1");
  return kProblem.format({csvPath});
}

Text savePathIsFolderProblem(const Text& path) {
  static const GbkPattern kProblem("保存路径是一个文件夹，无法写入CSV文件：%1");
  return kProblem.format({path});
}

Text saveFolderNotMadeProblem(const Text& folder) {
  static const GbkPattern kProblem("无法创建保存文件夹：%1");
  return kProblem.format({folder});
}

Text saveFolderNotWritableProblem(const Text& folder) {
  static const GbkPattern kProblem("保存文件夹不能写入：%1");
  return kProblem.format({folder});
}

// Problem shown when the journal folder cannot be written.
Text journalUnwritableProblem(const Text& journalFolder) {
  static const GbkPattern kProblem("无法写入采集记录：%1");
  return kProblem.format({journalFolder});
}

Text savePathBusyMessage(const Text& savePath, long holderProcess) {
  static const GbkPattern kMessage("另一个采集正在使用这个保存路径：%1");
  static const GbkPattern kWithProcess("另一个采集正在使用这个保存路径：%1（进程 %2）");
  // A holderProcess of zero or below leaves the process number out.
  if (holderProcess > 0) return kWithProcess.format({savePath, holderProcess});
  return kMessage.format({savePath});
}

// Built once and returned by reference, so the reference stays valid for the rest of the program.
const Text& keyPoolFailedMessage() {
  static const Text kMessage = utf8ToGbk("预定信息 加载失败，请重新启动--");
  return kMessage;
}

}  // namespace mirabex
