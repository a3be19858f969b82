#include "app/collection/save_path_parts.h"

#include "app/bridge/gbk_qstring.h"

namespace mirabex::app {

QString savePathWithExtension(const QString& chosen) {
  return chosen.contains(QLatin1Char('.')) ? chosen : chosen + QStringLiteral(".csv");
}

SavePathParts browsedSavePathParts(const QString& savePath) {
  SavePathParts parts = splitSavePath(toGbk(savePath));
  if (findText(toGbk(savePath).substr(parts.directory.size()), ".") == kNotFound) parts.baseName.clear();
  return parts;
}

}  // namespace mirabex::app
