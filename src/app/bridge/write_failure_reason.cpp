#include "app/bridge/write_failure_reason.h"

#include <QDir>
#include <QFileInfo>

namespace mirabex::app {
namespace {

QString unknownReason() { return QStringLiteral("无法写入（没有权限或磁盘已满）"); }

// The nearest part of the path that exists: a file there is why nothing below it can be made.
QFileInfo nearestExisting(const QString& path) {
  QFileInfo info(path);
  while (!info.exists()) {
    const QString parent = info.absolutePath();
    if (parent == info.absoluteFilePath()) break;
    info = QFileInfo(parent);
  }
  return info;
}

}  // namespace

QString fileWriteFailureReason(const QString& path) {
  const QFileInfo file(path);
  if (file.isDir()) return QStringLiteral("这是一个文件夹");
  const QFileInfo folder(file.absolutePath());
  if (!folder.isDir()) {
    const QFileInfo existing = nearestExisting(folder.absoluteFilePath());
    return existing.isFile() ? QStringLiteral("“%1”是文件，不是文件夹").arg(existing.fileName())
                             : QStringLiteral("文件夹不存在");
  }
  if (file.exists() && !file.isWritable()) return QStringLiteral("文件是只读的");
  if (!folder.isWritable()) return QStringLiteral("文件夹不允许写入（没有权限）");
  return unknownReason();
}

QString folderCreateFailureReason(const QString& path) {
  const QFileInfo existing = nearestExisting(path);
  if (existing.isFile()) return QStringLiteral("“%1”是文件，不是文件夹").arg(existing.fileName());
  if (existing.exists() && !existing.isWritable()) return QStringLiteral("文件夹不允许写入（没有权限）");
  return unknownReason();
}

}  // namespace mirabex::app
