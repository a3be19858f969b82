#include "collect/run_journal_state.h"

#include <iterator>
#include <optional>
#include <utility>

#include "collect/run_journal_files.h"
#include "collect/run_journal_record.h"
#include "itemlist/item_list_file.h"
#include "toolkit/file_system.h"

namespace mirabex {

int RunJournalState::copiedRows() const {
  int copied = 0;
  for (const auto& [row, outcome] : outcomes) copied += outcome.copied() ? 1 : 0;
  return copied;
}

int RunJournalState::failedRows() const {
  int failed = 0;
  for (const auto& [row, outcome] : outcomes) failed += outcome.copied() || outcome.leftOut ? 0 : 1;
  return failed;
}

bool RunJournalState::sameItems(const std::vector<ItemRow>& other) const {
  if (other.size() != rows.size()) return false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].itemId != other[i].itemId) return false;
  }
  return true;
}

RunJournalState readRunJournal(const Text& savePath) {
  RunJournalState state;
  const Text folder = runJournalFolder(savePath);
  const RunJournalFiles files(folder);
  if (!fileExists(files.runFile)) return state;
  const std::optional<RunFileFacts> run = readRunFile(files.runFile);
  Bytes list;
  if (!readWholeFile(files.listFile, list)) return state;
  state.rows = parseItemListFileText(list);
  if (state.rows.empty()) return state;
  Bytes existing;
  const bool existingRead = readWholeFile(files.existingFile, existing);
  if (existingRead) {
    for (Text& entry : splitText(existing, "\n")) {
      if (!entry.empty()) state.existingFiles.insert(std::move(entry));
    }
  }
  loadOptions(folder, state.options);
  if (run && state.totalRows() == run->rows) {
    state.savePath = run->savePath;
    state.source = run->source;
    state.layout = run->layout;
    state.settingsKept = run->settingsKept;
  } else {
    // run.ini is written last, after everything it vouches for: one cut short or emptied later
    // still leaves a whole journal. Without the files that were there before the run, nothing
    // could tell the seller's files from the run's pictures: then it is no journal.
    if (!existingRead) return state;
    state.runFileDamaged = true;
    state.savePath = savePath;
    state.layout = state.options.layout4Checked ? CsvLayout::Assistant4 : CsvLayout::Assistant5;
    state.settingsKept = fileExists(files.settingsFile);
  }
  state.options.outputLayout = state.layout;
  Bytes bytes;
  readWholeFile(files.recordFile, bytes);
  JournalRecords records = parseJournalRecords(bytes);
  state.outcomes = std::move(records.outcomes);
  state.finished = records.finished;
  state.validLength = records.validLength;
  // A record for a row the list does not have is not this run's.
  for (auto it = state.outcomes.begin(); it != state.outcomes.end();) {
    it = it->first > state.totalRows() ? state.outcomes.erase(it) : std::next(it);
  }
  state.present = true;
  return state;
}

}  // namespace mirabex
