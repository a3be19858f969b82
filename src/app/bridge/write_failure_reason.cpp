/*
 * Explains why a path cannot be written. The QString path is converted to GBK, the toolkit judges
 * what is at that path now, and reasonText maps the resulting kind to a Chinese message.
 */
#include "app/bridge/write_failure_reason.h"

#include "app/bridge/gbk_qstring.h"
#include "toolkit/write_failure.h"

namespace mirabex::app {
namespace {

QString reasonText(const WriteFailure& failure) {
  switch (failure.kind) {
    case WriteFailureKind::IsFolder:
      return QStringLiteral("这是一个文件夹");
    case WriteFailureKind::BlockedByFile:
      // Names the path component that is a file, converted back from GBK.
      return QStringLiteral("“%1”是文件，不是文件夹").arg(fromGbk(failure.blockingName));
    case WriteFailureKind::FolderMissing:
      return QStringLiteral("文件夹不存在");
    case WriteFailureKind::ReadOnlyFile:
      return QStringLiteral("文件是只读的");
    case WriteFailureKind::FolderNotWritable:
      return QStringLiteral("文件夹不允许写入（没有权限）");
    case WriteFailureKind::Unknown:
      break;
  }
  // Unknown, and any kind with no case above, gets this generic message.
  return QStringLiteral("无法写入（没有权限或磁盘已满）");
}

}  // namespace

QString fileWriteFailureReason(const QString& path) { return reasonText(whyFileCannotBeWritten(toGbk(path))); }

QString folderCreateFailureReason(const QString& path) { return reasonText(whyFolderCannotBeMade(toGbk(path))); }

}  // namespace mirabex::app
