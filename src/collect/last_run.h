#pragma once

#include "toolkit/gbk_text.h"

namespace mirabex {

// The save path of the last run the window started from a run directory, so that the next start
// of the program can offer to take up a run that did not finish. Kept in options/last_run.ini.
void rememberLastRun(const Text& runDirectory, const Text& savePath);
// Empty when no run was recorded.
Text lastRunSavePath(const Text& runDirectory);

}  // namespace mirabex
