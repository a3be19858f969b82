#pragma once

#include <chrono>

#include "history/copy_history.h"
#include "toolkit/gbk_text.h"
#include "toolkit/write_failure.h"

namespace mirabex {

// Every sentence a seller reads from a collection run: its log lines (without the time, which the
// log adds), the reasons a row or the run failed, and the texts the front ends show for it. All GBK.
// `thread` is the worker's number (1-5), `row` 1-based, `totalRows` the list's length.
// A row's failure line ("  宝贝 <id> 获取失败：<reason>") is the key pool's, topapi/key_pool_messages.h.

// A row, from start to finish.
Text itemStartLine(int thread, int row, int totalRows, const Text& listTitle);
Text basicFieldsStartLine(int thread, int row, int totalRows);
Text basicFieldsDoneLine(int thread, int row, int totalRows);
Text descriptionStartLine(int thread, int row, int totalRows);
Text descriptionDoneLine(int thread, int row, int totalRows);
Text itemDownloadedLine(int thread, int row, int totalRows);
Text itemUnchangedLine(const Text& itemId);
Text pictureNotWrittenLine(const Text& itemId, const Text& picturePath);
Text untitledItemLine(const Text& itemId);
Text pictureGoneLine(const Text& itemId, const Text& picturePath);

// Description pictures: `picture` of `pictureCount` found in the description.
Text descriptionPictureLine(int thread, int row, int totalRows, int picture, int pictureCount);
Text descriptionPictureSkippedLine(int thread, int row, int totalRows, int picture, int pictureCount);
Text descriptionPictureDeletedLine(int thread, int row, int totalRows, int picture, int pictureCount);
Text descriptionPictureRetryLine(int thread, int row, int totalRows, int picture, int pictureCount);
Text descriptionPictureRetryFailedLine(int thread, int row, int totalRows, int picture, int pictureCount);
Text descriptionFolderFailedLine(int thread, int row, int totalRows, const Text& folder);

// Main and property pictures: `picture` of the `pictureCount` the item lists.
Text mainPicturesStartLine(int row, int totalRows);
Text mainPictureLine(int picture, int pictureCount);
Text mainPictureFailedLine(int picture, int pictureCount, const Text& url);
Text mainPicturesDoneLine(int row, int totalRows);
Text propertyPicturesStartLine(int row, int totalRows);
Text propertyPictureLine(int picture, int pictureCount);
Text propertyPictureFailedLine(int picture, int pictureCount, const Text& url);
Text propertyPicturesDoneLine(int row, int totalRows);

// The transport's own sentence for a refused server certificate, as a line of the run's log.
Text certificateRefusedLine(const Text& refused);

// Servers that work waits for because they stopped answering, as the transport and the run's
// host-waiting events report them.
struct WaitingHosts {
  Text firstHost{};  // "host:port"
  int count = 1;     // how many servers are waited for, firstHost among them
};
// Such a wait, in the log, the progress line and the window's status bar:
// "  服务器 <host:port> 没有响应，等待恢复…", or for several "  服务器 <host:port> 等 <n> 个没有响应，等待恢复…".
Text hostWaitText(const WaitingHosts& hosts);

// Waiting, and the reasons that end a run early.
Text waitingForKeyPairsLine(std::chrono::milliseconds rest);
Text keyPairsRestTooLongReason(std::chrono::milliseconds rest);
Text hostSilentTooLongReason(const Text& host, std::chrono::milliseconds giveUpAfter);
Text runInterruptedLine(const Text& reason);
Text firstRowsRefusedLine(int rows, const Text& platformWords, const Text& code);

// The end of a run.
Text runFinishedLine(int thread, int lastRow, int totalRows, int succeededRows, int failedRows);
Text picturesFailedLine(int failedPictures);
Text historyCountLogLine(const Text& countLine);
Text csvWriteFailedLine(const Text& path, const Text& reason);
Text rowsSavedElsewhereLine(const Text& path);
Text rowsNotSavedLine();
Text copyReportFailedLine(const Text& reportPath);

// Why the CSV could not be written.
Text csvWriteFailureReason(WriteFailureKind kind);
Text savePathEmptyReason();

// The copy history.
Text historyUnusableLine(const HistoryFailure& failure, const Text& historyPath);
Text skippedCopiedLine(int skippedRows);
Text historyChangesLine(int newRows, int changedRows, int unchangedRows);
Text nothingToWriteLine();
// What rows read from a list file are recorded as coming from: "列表文件 <path>".
Text listFileSource(const Text& listPath);

// Why no run can start on a save path (see checkSavePath).
Text savePathNameInvalidProblem(const Text& csvPath);
Text savePathIsFolderProblem(const Text& path);
Text saveFolderNotMadeProblem(const Text& folder);
Text saveFolderNotWritableProblem(const Text& folder);

// Starting a run.
Text retryFailedRowsLine(int failedRows);
Text continuedRunLine(int doneRows, int totalRows);
Text journalUnwritableProblem(const Text& journalFolder);
// "另一个采集正在使用这个保存路径：<path>", with "（进程 <pid>）" when the holder is known.
Text savePathBusyMessage(const Text& savePath, long holderProcess);
// What an empty key pool ends the program with.
const Text& keyPoolFailedMessage();

}  // namespace mirabex
