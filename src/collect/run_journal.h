#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "itemlist/item_list.h"
#include "settings/options.h"
#include "toolkit/file_lock.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

// How one row of a run ended, as the journal keeps it.
struct JournalRow {
  int row = 0;  // 1-based
  Text itemId;
  bool copied = false;
  bool leftOut = false;        // neither copied nor failed: the copy history left it out
  Text reason;                 // for a failed row, the log's words for it
  Text csvRow;                 // the row's CSV bytes; empty for a failed row
  std::vector<Text> pictures;  // files the row's CSV names, below the picture folder
};

// What a journal on disk says about an earlier run on a save path.
struct RunJournalState {
  bool present = false;
  bool finished = false;  // the run completed; the rows not copied failed
  Text savePath;
  Text source;  // where the list came from: a list file or an address
  std::vector<ItemRow> rows;
  CsvLayout layout = CsvLayout::Assistant5;
  Options options;  // the settings the run started with; whole only when settingsKept
  bool settingsKept = false;
  std::map<int, JournalRow> outcomes;  // the last outcome of each row that ended
  std::set<Text> existingFiles;        // in the picture folder before the run, below it
  std::size_t validLength = 0;         // bytes up to the end of the last whole record in the record file
  // run.ini was cut short or emptied; the rest was read from the journal's other files (the list,
  // the saved settings, the files there before, the records), and the source is unknown.
  bool runFileDamaged = false;

  int totalRows() const { return static_cast<int>(rows.size()); }
  int copiedRows() const;
  int failedRows() const;  // rows that ended without a CSV row, other than those left out
  // The rows are the same items in the same order.
  bool sameItems(const std::vector<ItemRow>& other) const;
};

// The folder that holds the journal of the run on `savePath`, beside its picture folder.
Text runJournalFolder(const Text& savePath);
// Reads tolerantly: a torn last record is dropped, a missing or unreadable journal is not present.
RunJournalState readRunJournal(const Text& savePath);
// The records of a record file's bytes; a damaged record is passed over and reading goes on at the
// next whole one. Returns the length up to the end of the last whole record.
std::size_t parseJournalRecords(std::string_view bytes, RunJournalState& state);
// One row's record as the record file holds it.
Text journalRowRecord(const JournalRow& row);

// A run's journal: its lock on the save path, the list and settings it runs with, and one record
// per finished row. Rows are appended to memory by the workers and written by a flusher thread
// of its own about once a second and at close, so no worker waits for the disk.
class RunJournal {
 public:
  explicit RunJournal(Text savePath);
  ~RunJournal();  // closes
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  const Text& savePath() const { return m_savePath; }
  const Text& folder() const { return m_folder; }

  // The save path's lock, taken before anything else; false when another run holds it.
  bool lock();
  // After a refused lock(): another run holds the path (else the journal folder cannot be made).
  bool heldElsewhere() const { return m_lock.heldElsewhere(); }
  long holderProcess() const { return m_lock.holderProcess(); }
  // The journal as it stands; call with the lock held.
  RunJournalState read() const { return readRunJournal(m_savePath); }

  // A new run over `rows`: an earlier journal and the pictures of its run are removed first.
  // Everything is on disk before the first request. False when the journal cannot be written.
  bool begin(const std::vector<ItemRow>& rows, const Options& settings, CsvLayout layout, const Text& source,
             const RunJournalState& earlier);
  // Goes on with `earlier`: the pictures it does not name (rows that were in flight) are removed
  // and new records follow its whole ones.
  bool resume(const RunJournalState& earlier);

  // Appends the row's record to the file at once (one write, no lock); the disk sync is batched.
  void record(const JournalRow& row);
  // Every record so far reaches the disk before this returns; later ones wait for close().
  void flushNow();
  // After flushNow(): the pictures no copied row names (those of failed rows) are removed.
  void removeUnnamedPictures() const;
  // The run completed with failed rows: written at once, and the journal is kept for a retry.
  void markFinished();
  // Every row is in the CSV: the journal goes, then the lock.
  void remove();
  // Writes what is pending and lets go of the lock; the journal stays.
  void close();

 private:
  bool openRecords(std::size_t keepLength);
  void startFlusher();
  void stopFlusher();
  void flushLoop(std::stop_token stop);
  // Writes what is pending; true when something was written. flushPending also forces it to disk.
  bool writePending();
  void flushPending();
  void removePicturesNotNamed(const RunJournalState& earlier, bool keepCopied) const;

  const Text m_savePath;
  const Text m_folder;
  const Text m_pictureFolder;
  FileLock m_lock;
  int m_fd = -1;

  std::mutex m_mutex;  // guards m_pending (the journal's own marks) only, never held across a write
  Text m_pending;
  std::atomic<bool> m_unsynced{false};  // records written since the last sync
  // Syncs the record file about once a second while the run goes on; close() joins it before its
  // own last write and sync.
  std::jthread m_flusher;
};

}  // namespace mirabex
