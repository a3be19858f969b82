#pragma once

#include <vector>

#include "toolkit/clock.h"
#include "toolkit/file_system.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

// The save path (GBK) names the CSV, and through it the picture folder beside it and where the
// rows go when the CSV cannot be written; every front end and the run derive them here.

// The default save path: <runDirectory>/csv<Unix time in seconds>.csv
Text defaultSavePath(const Text& runDirectory, const Clock& clock);

// The save path's directory with its last separator, and its file name up to the first dot.
struct SavePathParts {
  Text directory;
  Text baseName;
  Text outputFolder() const { return directory + baseName; }
};
SavePathParts splitSavePath(const Text& savePath);

// Where a dot has to stand for a path to be taken as it is.
enum class DotSearch {
  FileName,   // a run's: a dot in a folder's name still leaves the file name without one
  WholePath,  // the browse dialog's: a dot anywhere in the chosen text
};
// True when ".csv" is added to `savePath`: a file name without a dot would give the picture
// folder the CSV's own path.
bool needsCsvExtension(const Text& savePath, DotSearch where = DotSearch::FileName);
// `savePath`, with ".csv" added when needsCsvExtension says so.
Text withCsvExtension(const Text& savePath, DotSearch where = DotSearch::FileName);

// A save path looked at before a run starts, so that a path that cannot take the CSV is found
// before the work rather than after it.
struct SavePathCheck {
  Text path;     // the path the CSV will take: ".csv" added to a file name without a dot
  Text problem;  // why no run can start, GBK text that names the path; empty when it can
};
// A file name without a dot gets ".csv". A missing folder is made; a path that names a folder
// (with or without the ".csv"), or a folder where no file can be made, is refused.
SavePathCheck checkSavePath(const Text& savePath, const FileWriter& files = defaultFileWriter());

// Where the rows of a run on `savePath` go when its CSV cannot be written there, in the order to
// try: named after the picture folder and beside it, else in the system's temporary folder. Each
// is a name without its ending, which rescueCsvPath gives it.
std::vector<Text> rescueCsvBases(const Text& savePath);
// "<base>-<stamp>.csv", numbered from 2 while a file of that name is there: a rescue never goes
// over an earlier one.
Text rescueCsvPath(const Text& base, const Text& stamp);

}  // namespace mirabex
