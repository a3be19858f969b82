#include "collect/run_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

#include "collect/collection_run.h"
#include "itemlist/item_list_file.h"
#include "toolkit/file_system.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/ini_file.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRunFile = "run.ini";  // written last: a journal without it is not one
constexpr std::string_view kRecordFile = "rows";
constexpr std::string_view kListFile = "list.txt";
constexpr std::string_view kExistingFile = "existing.txt";
constexpr std::string_view kLockFile = "lock";
constexpr std::string_view kRunSection = "run";
constexpr std::chrono::seconds kFlushInterval{1};

constexpr std::string_view kRowKind = "row";
constexpr std::string_view kSessionKind = "session";
constexpr std::string_view kFinishedKind = "finished";
constexpr std::string_view kCopied = "copied";
constexpr std::string_view kLeftOut = "left out";

std::uint64_t checksum(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::string hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

void appendField(Text& out, std::string_view bytes) {
  out += std::to_string(bytes.size());
  out += ':';
  out += bytes;
  out += '\n';
}

Text framed(std::string_view payload) {
  Text record = "@" + std::to_string(payload.size()) + " " + hex(checksum(payload)) + "\n";
  record += payload;
  return record;
}

Text kindRecord(std::string_view kind) {
  Text payload;
  appendField(payload, kind);
  return framed(payload);
}

// Digits up to `end`, nothing else; false on anything else or on overflow of a sane size.
bool readNumber(std::string_view text, std::size_t& at, char end, std::uint64_t& value, int base = 10) {
  value = 0;
  const std::size_t start = at;
  for (; at < text.size() && text[at] != end; ++at) {
    const char c = text[at];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    if (at - start >= 16) return false;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  if (at == start || at >= text.size()) return false;
  ++at;
  return true;
}

class FieldReader {
 public:
  explicit FieldReader(std::string_view payload) : m_payload(payload) {}
  bool next(std::string_view& field) {
    std::uint64_t length = 0;
    if (!readNumber(m_payload, m_at, ':', length)) return false;
    if (length > m_payload.size() - m_at || m_payload.size() - m_at - length < 1) return false;
    field = m_payload.substr(m_at, length);
    m_at += length;
    if (m_payload[m_at] != '\n') return false;
    ++m_at;
    return true;
  }
  bool atEnd() const { return m_at == m_payload.size(); }

 private:
  std::string_view m_payload;
  std::size_t m_at = 0;
};

bool toInt(std::string_view text, int& value) {
  std::uint64_t number = 0;
  std::size_t at = 0;
  const std::string terminated = std::string(text) + "\n";
  if (!readNumber(terminated, at, '\n', number) || number > 100000000) return false;
  value = static_cast<int>(number);
  return true;
}

bool parseRow(FieldReader& fields, JournalRow& row) {
  std::string_view field;
  if (!fields.next(field) || !toInt(field, row.row) || row.row < 1) return false;
  if (!fields.next(field)) return false;
  row.itemId = Text(field);
  if (!fields.next(field)) return false;
  row.copied = field == kCopied;
  row.leftOut = field == kLeftOut;
  if (!fields.next(field)) return false;
  row.reason = Text(field);
  if (!fields.next(field)) return false;
  row.csvRow = Text(field);
  int pictures = 0;
  if (!fields.next(field) || !toInt(field, pictures)) return false;
  for (int i = 0; i < pictures; ++i) {
    if (!fields.next(field)) return false;
    row.pictures.emplace_back(field);
  }
  return fields.atEnd();
}

Text inFolder(const Text& folder, std::string_view name) { return joinPath(folder, Text(name)); }

void removeFile(const Text& path) {
  std::error_code error;
  fs::remove(fileSystemPath(path), error);
}

// Every file and folder below `folder`, as GBK paths relative to it; folders end with "/".
std::set<Text> entriesBelow(const Text& folder) {
  std::set<Text> entries;
  std::error_code error;
  const fs::path root = fileSystemPath(folder);
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const Text relative = utf8ToGbk(it->path().lexically_relative(root).generic_string());
    entries.insert(it->is_directory(error) ? relative + "/" : relative);
  }
  return entries;
}


}  // namespace

int RunJournalState::copiedRows() const {
  int copied = 0;
  for (const auto& [row, outcome] : outcomes) copied += outcome.copied ? 1 : 0;
  return copied;
}

int RunJournalState::failedRows() const {
  int failed = 0;
  for (const auto& [row, outcome] : outcomes) failed += outcome.copied || outcome.leftOut ? 0 : 1;
  return failed;
}

bool RunJournalState::sameItems(const std::vector<ItemRow>& other) const {
  if (other.size() != rows.size()) return false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].itemId != other[i].itemId) return false;
  }
  return true;
}

Text runJournalFolder(const Text& savePath) { return splitSavePath(savePath).outputFolder() + ".journal"; }

Text journalRowRecord(const JournalRow& row) {
  Text payload;
  payload.reserve(row.csvRow.size() + row.reason.size() + 64 + row.pictures.size() * 48);
  appendField(payload, kRowKind);
  appendField(payload, std::to_string(row.row));
  appendField(payload, row.itemId);
  appendField(payload, row.copied ? kCopied : row.leftOut ? kLeftOut : std::string_view("failed"));
  appendField(payload, row.reason);
  appendField(payload, row.csvRow);
  appendField(payload, std::to_string(row.pictures.size()));
  for (const Text& picture : row.pictures) appendField(payload, picture);
  return framed(payload);
}

std::size_t parseJournalRecords(std::string_view bytes, RunJournalState& state) {
  // The record that starts at `at`, applied to `state` when whole; its end, or 0 when it is not.
  const auto readRecord = [&](std::size_t at) -> std::size_t {
    if (bytes[at++] != '@') return 0;
    std::uint64_t length = 0;
    std::uint64_t sum = 0;
    if (!readNumber(bytes, at, ' ', length) || !readNumber(bytes, at, '\n', sum, 16)) return 0;
    if (length > bytes.size() - at) return 0;
    const std::string_view payload = bytes.substr(at, length);
    if (checksum(payload) != sum) return 0;
    FieldReader fields(payload);
    std::string_view kind;
    if (!fields.next(kind)) return 0;
    if (kind == kRowKind) {
      JournalRow row;
      if (!parseRow(fields, row)) return 0;
      const int number = row.row;
      state.outcomes[number] = std::move(row);
    } else if (kind == kSessionKind) {
      state.finished = false;
    } else if (kind == kFinishedKind) {
      state.finished = true;
    } else {
      return 0;
    }
    return at + length;
  };
  std::size_t valid = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    if (const std::size_t end = readRecord(at); end != 0) {
      valid = at = end;
      continue;
    }
    // A damaged record (a flipped byte, a torn write) costs that record alone: reading goes on at
    // the next one that is whole.
    at = bytes.find('@', at + 1);
    if (at == std::string_view::npos) break;
  }
  return valid;
}

RunJournalState readRunJournal(const Text& savePath) {
  RunJournalState state;
  const Text folder = runJournalFolder(savePath);
  IniFile run;
  if (!fileExists(inFolder(folder, kRunFile))) return state;
  const bool runRead = IniFile::tryLoad(inFolder(folder, kRunFile), run);
  Bytes list;
  if (!readWholeFile(inFolder(folder, kListFile), list)) return state;
  state.rows = parseItemListFileText(list);
  if (state.rows.empty()) return state;
  Bytes existing;
  const bool existingRead = readWholeFile(inFolder(folder, kExistingFile), existing);
  if (existingRead) {
    for (Text& entry : splitText(existing, "\n")) {
      if (!entry.empty()) state.existingFiles.insert(std::move(entry));
    }
  }
  loadOptions(folder, state.options);
  if (runRead && static_cast<int>(state.rows.size()) == std::atoi(run.value(kRunSection, "rows").c_str())) {
    state.savePath = run.value(kRunSection, "save");
    state.source = run.value(kRunSection, "source");
    state.layout = csvLayoutFromText(run.value(kRunSection, "layout"));
    state.settingsKept = run.value(kRunSection, "settings") == "kept";
  } else {
    // run.ini is written last, after everything it vouches for: one cut short or emptied later
    // still leaves a whole journal. Without the files that were there before the run, nothing
    // could tell the seller's files from the run's pictures: then it is no journal.
    if (!existingRead) return state;
    state.runFileDamaged = true;
    state.savePath = savePath;
    state.layout = state.options.layout4Checked ? CsvLayout::Assistant4 : CsvLayout::Assistant5;
    state.settingsKept = fileExists(joinPath(folder, "options.ini"));
  }
  state.options.outputLayout = state.layout;
  Bytes records;
  readWholeFile(inFolder(folder, kRecordFile), records);
  state.validLength = parseJournalRecords(records, state);
  // A record for a row the list does not have is not this run's.
  for (auto it = state.outcomes.begin(); it != state.outcomes.end();) {
    it = it->first > state.totalRows() ? state.outcomes.erase(it) : std::next(it);
  }
  state.present = true;
  return state;
}

RunJournal::RunJournal(Text savePath)
    : m_savePath(std::move(savePath)),
      m_folder(runJournalFolder(m_savePath)),
      m_pictureFolder(splitSavePath(m_savePath).outputFolder()) {}

RunJournal::~RunJournal() { close(); }

bool RunJournal::lock() {
  if (!createFolder(m_folder)) return false;
  return m_lock.acquire(inFolder(m_folder, kLockFile), FileLock::Wait::No);
}

void RunJournal::removePicturesNotNamed(const RunJournalState& earlier, bool keepCopied) const {
  std::set<Text> named;
  if (keepCopied) {
    for (const auto& [row, outcome] : earlier.outcomes) {
      if (outcome.copied) named.insert(outcome.pictures.begin(), outcome.pictures.end());
    }
  }
  const std::set<Text> entries = entriesBelow(m_pictureFolder);
  // Deepest first, so that a folder is looked at after what it holds.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const Text& entry = *it;
    if (earlier.existingFiles.count(entry) != 0 || named.count(entry) != 0) continue;
    const Text path = joinPath(m_pictureFolder, entry);
    std::error_code error;
    if (entry.back() == '/') {
      fs::remove(fileSystemPath(path.substr(0, path.size() - 1)), error);  // only when empty
    } else {
      fs::remove(fileSystemPath(path), error);
    }
  }
}

bool RunJournal::begin(const std::vector<ItemRow>& rows, const Options& settings, CsvLayout layout,
                       const Text& source, const RunJournalState& earlier) {
  removeFile(inFolder(m_folder, kRunFile));
  std::set<Text> existing;
  if (earlier.present) {
    removePicturesNotNamed(earlier, false);
    existing = earlier.existingFiles;
  } else {
    existing = entriesBelow(m_pictureFolder);
  }
  Text existingText;
  for (const Text& entry : existing) existingText += entry + "\n";
  Options saved = settings;
  saved.layout4Checked = layout == CsvLayout::Assistant4;
  if (saved.fallChoice == 0) saved.fallChoice = static_cast<int>(settings.failurePolicy);
  IniFile run;
  run.setValue(kRunSection, "save", m_savePath);
  run.setValue(kRunSection, "source", source);
  run.setValue(kRunSection, "layout", csvLayoutText(layout));
  run.setValue(kRunSection, "rows", std::to_string(rows.size()));
  removeFile(joinPath(m_folder, "options.ini"));
  // Settings saved only in part (no failure choice) would read back as other settings.
  run.setValue(kRunSection, "settings", saveOptions(m_folder, saved).written ? "kept" : "");
  if (!writeWholeFile(inFolder(m_folder, kExistingFile), existingText) ||
      !writeWholeFile(inFolder(m_folder, kListFile), itemListFileText(rows)) || !openRecords(0)) {
    return false;
  }
  m_pending = kindRecord(kSessionKind);
  flushPending();
  if (!run.save(inFolder(m_folder, kRunFile))) return false;
  startFlusher();
  return true;
}

bool RunJournal::resume(const RunJournalState& earlier) {
  removePicturesNotNamed(earlier, true);
  if (!openRecords(earlier.validLength)) return false;
  // A session mark: the run counts as unfinished again until it ends.
  m_pending = kindRecord(kSessionKind);
  flushPending();
  startFlusher();
  return true;
}

bool RunJournal::openRecords(std::size_t keepLength) {
  const fs::path path = fileSystemPath(inFolder(m_folder, kRecordFile));
  m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (m_fd < 0) return false;
  // A torn tail is cut off, or the records that follow it could never be read.
  if (::ftruncate(m_fd, static_cast<off_t>(keepLength)) != 0 ||
      ::lseek(m_fd, static_cast<off_t>(keepLength), SEEK_SET) < 0) {
    ::close(m_fd);
    m_fd = -1;
    return false;
  }
  return true;
}

void RunJournal::startFlusher() {
  m_flusher = std::jthread([this](std::stop_token stop) { flushLoop(stop); });
}

void RunJournal::record(const JournalRow& row) {
  // The worker appends its own record at once, so a killed program loses only the rows in flight.
  // One write of one whole record to a file opened for appending: records of several workers never
  // interleave, and nothing is locked across the write.
  const Text bytes = journalRowRecord(row);
  if (m_fd >= 0 && writeAllToDescriptor(m_fd, bytes)) m_unsynced.store(true);
}

void RunJournal::flushLoop(std::stop_token stop) {
  // Forcing the records to the disk, what a power cut needs, is batched: at most once a second.
  std::mutex sleepMutex;
  std::condition_variable_any sleeping;
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(sleepMutex);
      sleeping.wait_for(lock, stop, kFlushInterval, [] { return false; });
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

void RunJournal::stopFlusher() {
  if (m_flusher.joinable()) {
    m_flusher.request_stop();
    m_flusher.join();
  }
}

void RunJournal::flushNow() {
  stopFlusher();
  flushPending();
}

void RunJournal::removeUnnamedPictures() const { removePicturesNotNamed(read(), true); }

void RunJournal::markFinished() {
  {
    std::lock_guard lock(m_mutex);
    m_pending += kindRecord(kFinishedKind);
  }
  close();
}

void RunJournal::close() {
  stopFlusher();
  flushPending();
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (!m_lock.held()) return;
  // A lock taken only to look (or a start that failed) leaves no journal folder behind.
  if (!fileExists(inFolder(m_folder, kRunFile))) {
    for (const std::string_view name : {kRecordFile, kListFile, kExistingFile})
      removeFile(inFolder(m_folder, name));
    removeFile(joinPath(m_folder, "options.ini"));
    m_lock.release(true);
    std::error_code error;
    fs::remove(fileSystemPath(m_folder), error);
    return;
  }
  m_lock.release();
}

void RunJournal::remove() {
  stopFlusher();
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  for (const std::string_view name : {kRunFile, kRecordFile, kListFile, kExistingFile}) {
    removeFile(inFolder(m_folder, name));
  }
  removeFile(joinPath(m_folder, "options.ini"));
  m_lock.release(true);
  std::error_code error;
  fs::remove(fileSystemPath(m_folder), error);
}

}  // namespace mirabex
