#include "app/collection/save_path_parts.h"

#include "app/bridge/gbk_qstring.h"

namespace mirabex::app {

QString savePathWithExtension(const QString& chosen) {
  // Only what the rule adds is converted, so that a character GBK cannot hold stays as it was chosen.
  const Text path = toGbk(chosen);
  return chosen + fromGbk(withCsvExtension(path, DotSearch::WholePath).substr(path.size()));
}

SavePathParts browsedSavePathParts(const QString& savePath) {
  const Text path = toGbk(savePath);
  SavePathParts parts = splitSavePath(path);
  if (needsCsvExtension(path)) parts.baseName.clear();
  return parts;
}

}  // namespace mirabex::app
