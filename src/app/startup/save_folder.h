#pragma once

#include <QString>

namespace mirabex::app {

// Whether `runDirectory` is the per-user copy the installed launcher runs (<data home>/mirabex):
// a hidden folder where a seller would never look for the CSVs.
bool isInstalledCopy(const QString& runDirectory);
// Where new CSVs go by default: the documents folder's "Mirabex" for an installed copy, else the
// folder that holds the program, beside its options.
QString defaultSaveFolder(const QString& runDirectory);

}  // namespace mirabex::app
