/*
 * Decides where CSVs go: the documents folder's Mirabex when the run directory is the per-user
 * data-home copy, else the run directory itself.
 */
#include "app/startup/save_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace mirabex::app {

bool isInstalledCopy(const QString& runDirectory) {
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (dataHome.isEmpty()) return false;
  // A missing path has an empty canonical path, so a missing copy never matches; links on either
  // side are resolved before comparing.
  const QString copy = QFileInfo(QDir(dataHome).filePath(QStringLiteral("mirabex"))).canonicalFilePath();
  return !copy.isEmpty() && copy == QFileInfo(runDirectory).canonicalFilePath();
}

QString defaultSaveFolder(const QString& runDirectory) {
  if (!isInstalledCopy(runDirectory)) return runDirectory;
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // Without a documents folder the home folder is used, so the result is never left relative.
  if (documents.isEmpty()) documents = QDir::homePath();
  // Made by the first run that saves there.
  return QDir(documents).filePath(QStringLiteral("Mirabex"));
}

}  // namespace mirabex::app
