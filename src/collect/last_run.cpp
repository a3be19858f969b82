#include "collect/last_run.h"

#include "collect/engine_context.h"
#include "toolkit/file_system.h"
#include "toolkit/ini_file.h"

namespace mirabex {
namespace {

Text lastRunFile(const Text& runDirectory) { return joinPath(defaultOptionsFolder(runDirectory), "last_run.ini"); }

}  // namespace

void rememberLastRun(const Text& runDirectory, const Text& savePath) {
  // Only a convenience: a run directory that cannot take it loses the offer, not the run.
  createFolder(defaultOptionsFolder(runDirectory));
  writeIniValue(lastRunFile(runDirectory), "run", "save", savePath);
}

Text lastRunSavePath(const Text& runDirectory) { return readIniValue(lastRunFile(runDirectory), "run", "save"); }

}  // namespace mirabex
