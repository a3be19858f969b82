#pragma once

#include <optional>
#include <vector>

#include "settings/options.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

// The folder that holds the journal of the run on `savePath`, beside its picture folder.
Text runJournalFolder(const Text& savePath);

// The files of a journal folder.
struct RunJournalFiles {
  explicit RunJournalFiles(const Text& folder);

  Text runFile;       // run.ini, written last: a journal without it is not whole
  Text recordFile;    // the rows' records (run_journal_record.h)
  Text listFile;      // the run's list, as an item list file
  Text existingFile;  // what the picture folder held before the run, one entry a line
  Text settingsFile;  // the settings the run started with, as options.ini
  Text lockFile;      // the run's lock on its save path

  // Every file above but the lock, which goes last.
  std::vector<Text> contents() const;
};

// What run.ini says about the run.
struct RunFileFacts {
  Text savePath;
  Text source;  // where the list came from: a list file or an address
  CsvLayout layout = CsvLayout::Assistant5;
  int rows = 0;               // how many the list holds
  bool settingsKept = false;  // the settings file is whole
};
bool writeRunFile(const Text& path, const RunFileFacts& facts);
// Nothing when the file cannot be read; a value it lacks reads as empty (no rows).
std::optional<RunFileFacts> readRunFile(const Text& path);

}  // namespace mirabex
