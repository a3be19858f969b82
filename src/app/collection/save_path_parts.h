#pragma once

#include <QString>

#include "toolkit/gbk_text.h"

namespace mirabex::app {

// The save path box's text after the browse dialog: ".csv" is appended when the text has no "." at all.
QString savePathWithExtension(const QString& chosen);

// The folder (with its last separator) and base name that the window keeps for a save path. The base
// name is the file name up to its first "."; a file name without any "." (its only dots stand in a
// folder's name) gives an empty base name, which the browse rejects.
struct SavePathParts {
  Text directory;
  Text baseName;
};
SavePathParts savePathPartsOf(const QString& savePath);

}  // namespace mirabex::app
