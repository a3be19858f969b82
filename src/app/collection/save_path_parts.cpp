#include "app/collection/save_path_parts.h"

#include "app/bridge/gbk_qstring.h"

namespace mirabex::app {

QString savePathWithExtension(const QString& chosen) {
  return chosen.contains(QLatin1Char('.')) ? chosen : chosen + QStringLiteral(".csv");
}

SavePathParts savePathPartsOf(const QString& savePath) {
  const qsizetype nameStart = savePath.lastIndexOf(QLatin1Char('/')) + 1;
  const QString fileName = savePath.mid(nameStart);
  const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
  return {toGbk(savePath.left(nameStart)), dot < 0 ? Text() : toGbk(fileName.left(dot))};
}

}  // namespace mirabex::app
