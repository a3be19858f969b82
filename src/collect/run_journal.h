#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "collect/finished_row.h"
#include "collect/run_journal_files.h"
#include "collect/run_journal_state.h"
#include "itemlist/item_list.h"
#include "settings/options.h"
#include "toolkit/file_lock.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

// A run's journal: its lock on the save path, the list and settings it runs with, and one record
// per finished row. Each worker appends its row's record itself, in one write; a thread of the
// journal's own forces the records to the disk about once a second, and close() last, so that no
// worker waits for the disk.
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
  void record(const FinishedRow& row);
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
  void closeRecords();
  void startSyncing();
  void stopSyncing();
  void syncLoop(std::stop_token stop);
  // Writes the pending marks; true when something was written. flushPending also forces it to disk.
  bool writePending();
  void flushPending();
  // Every file of the journal, then the lock and the folder.
  void removeFolder();

  const Text m_savePath;
  const Text m_folder;
  const RunJournalFiles m_files;
  const Text m_pictureFolder;
  FileLock m_lock;
  int m_fd = -1;

  std::mutex m_mutex;  // guards m_pending (the journal's own marks) only, never held across a write
  Text m_pending;
  std::atomic<bool> m_unsynced{false};  // records written since the last sync
  // Syncs the record file about once a second while the run goes on; close() joins it before its
  // own last write and sync.
  std::jthread m_syncer;
};

}  // namespace mirabex
