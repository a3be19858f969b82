#pragma once

#include "toolkit/gbk_text.h"

namespace mirabex {

// Why a file could not be written or a folder could not be made, judged from what is at the path
// now. The CSV writer and the window word it each for their own message.
enum class WriteFailureKind {
  IsFolder,           // the path names a folder
  BlockedByFile,      // a file stands where a folder of the path should be (`blockingName`)
  FolderMissing,      // the folder that should hold the file does not exist
  ReadOnlyFile,       // the file exists and may not be written
  FolderNotWritable,  // the folder exists and may not be written
  Unknown,            // nothing at the path explains it: a full disk, a file another program holds
};

struct WriteFailure {
  WriteFailureKind kind = WriteFailureKind::Unknown;
  Text blockingName;  // GBK file name, for BlockedByFile
};

WriteFailure whyFileCannotBeWritten(const Text& path);
WriteFailure whyFolderCannotBeMade(const Text& path);

}  // namespace mirabex
