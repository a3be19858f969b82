#include "collect/run_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "collect/journal_picture_sweep.h"
#include "collect/run_journal_record.h"
#include "collect/save_path.h"
#include "itemlist/item_list_file.h"
#include "toolkit/file_system.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kSyncInterval{1};

void removeFile(const Text& path) {
  std::error_code error;
  fs::remove(fileSystemPath(path), error);
}

}  // namespace

RunJournal::RunJournal(Text savePath)
    : m_savePath(std::move(savePath)),
      m_folder(runJournalFolder(m_savePath)),
      m_files(m_folder),
      m_pictureFolder(splitSavePath(m_savePath).outputFolder()) {}

RunJournal::~RunJournal() { close(); }

bool RunJournal::lock() {
  if (!createFolder(m_folder)) return false;
  return m_lock.acquire(m_files.lockFile, FileLock::Wait::No);
}

bool RunJournal::begin(const std::vector<ItemRow>& rows, const Options& settings, CsvLayout layout,
                       const Text& source, const RunJournalState& earlier) {
  removeFile(m_files.runFile);
  std::set<Text> existing;
  if (earlier.present) {
    sweepPictureFolder(m_pictureFolder, earlier, SweepKeeps::NothingElse);
    existing = earlier.existingFiles;
  } else {
    existing = entriesBelow(m_pictureFolder);
  }
  Text existingText;
  for (const Text& entry : existing) existingText += entry + "\n";
  Options saved = settings;
  saved.layout4Checked = layout == CsvLayout::Assistant4;
  if (saved.fallChoice == 0) saved.fallChoice = static_cast<int>(settings.failurePolicy);
  removeFile(m_files.settingsFile);
  // Settings saved only in part (no failure choice) would read back as other settings.
  const bool settingsKept = saveOptions(m_folder, saved).written;
  if (!writeWholeFile(m_files.existingFile, existingText) ||
      !writeWholeFile(m_files.listFile, itemListFileText(rows)) || !openRecords(0)) {
    return false;
  }
  m_pending = journalSessionRecord();
  flushPending();
  if (!writeRunFile(m_files.runFile, {.savePath = m_savePath,
                                      .source = source,
                                      .layout = layout,
                                      .rows = static_cast<int>(rows.size()),
                                      .settingsKept = settingsKept})) {
    return false;
  }
  startSyncing();
  return true;
}

bool RunJournal::resume(const RunJournalState& earlier) {
  sweepPictureFolder(m_pictureFolder, earlier, SweepKeeps::CopiedRowsPictures);
  if (!openRecords(earlier.validLength)) return false;
  // A session mark: the run counts as unfinished again until it ends.
  m_pending = journalSessionRecord();
  flushPending();
  startSyncing();
  return true;
}

bool RunJournal::openRecords(std::size_t keepLength) {
  const fs::path path = fileSystemPath(m_files.recordFile);
  m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (m_fd < 0) return false;
  // A torn tail is cut off, or the records that follow it could never be read.
  if (::ftruncate(m_fd, static_cast<off_t>(keepLength)) != 0 ||
      ::lseek(m_fd, static_cast<off_t>(keepLength), SEEK_SET) < 0) {
    closeRecords();
    return false;
  }
  return true;
}

void RunJournal::closeRecords() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

void RunJournal::startSyncing() {
  m_syncer = std::jthread([this](std::stop_token stop) { syncLoop(stop); });
}

void RunJournal::record(const FinishedRow& row) {
  // The worker appends its own record at once, so a killed program loses only the rows in flight.
  // One write of one whole record to a file opened for appending: records of several workers never
  // interleave, and nothing is locked across the write.
  const Text bytes = journalRowRecord(row);
  if (m_fd >= 0 && writeAllToDescriptor(m_fd, bytes)) m_unsynced.store(true);
}

void RunJournal::syncLoop(std::stop_token stop) {
  // Forcing the records to the disk, what a power cut needs, is batched: at most once a second.
  std::mutex sleepMutex;
  std::condition_variable_any sleeping;
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(sleepMutex);
      sleeping.wait_for(lock, stop, kSyncInterval, [] { return false; });
    }
    if (m_unsynced.exchange(false)) ::fdatasync(m_fd);
  }
}

bool RunJournal::writePending() {
  Text bytes;
  {
    std::lock_guard lock(m_mutex);
    bytes.swap(m_pending);
  }
  if (bytes.empty() || m_fd < 0) return false;
  return writeAllToDescriptor(m_fd, bytes);
}

void RunJournal::flushPending() {
  if (writePending() || m_unsynced.exchange(false)) ::fdatasync(m_fd);
}

void RunJournal::stopSyncing() {
  if (m_syncer.joinable()) {
    m_syncer.request_stop();
    m_syncer.join();
  }
}

void RunJournal::flushNow() {
  stopSyncing();
  flushPending();
}

void RunJournal::removeUnnamedPictures() const {
  sweepPictureFolder(m_pictureFolder, read(), SweepKeeps::CopiedRowsPictures);
}

void RunJournal::markFinished() {
  {
    std::lock_guard lock(m_mutex);
    m_pending += journalFinishedRecord();
  }
  close();
}

void RunJournal::close() {
  stopSyncing();
  flushPending();
  closeRecords();
  if (!m_lock.held()) return;
  // A lock taken only to look (or a start that failed) leaves no journal folder behind.
  if (!fileExists(m_files.runFile)) {
    removeFolder();
    return;
  }
  m_lock.release();
}

void RunJournal::remove() {
  stopSyncing();
  closeRecords();
  removeFolder();
}

void RunJournal::removeFolder() {
  for (const Text& path : m_files.contents()) removeFile(path);
  m_lock.release(true);
  std::error_code error;
  fs::remove(fileSystemPath(m_folder), error);
}

}  // namespace mirabex
