#pragma once

#include <QString>

#include "collect/save_path.h"

namespace mirabex::app {

// The save path box's text after the browse dialog: ".csv" is appended when the text has no "." at all.
QString savePathWithExtension(const QString& chosen);

// The save path's parts as a run will split them, except that a file name without any "." (its only
// dots stand in a folder's name) gives an empty base name, which the browse rejects.
SavePathParts browsedSavePathParts(const QString& savePath);

}  // namespace mirabex::app
