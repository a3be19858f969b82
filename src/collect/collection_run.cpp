#include "collect/collection_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <system_error>
#include <string>
#include <utility>

#include "collect/copy_report.h"
#include "collect/csv_layout.h"
#include "collect/run_journal.h"
#include "collect/run_messages.h"
#include "collect/save_path.h"
#include "itemlist/item_list.h"
#include "toolkit/http_client.h"
#include "toolkit/operation_log.h"
#include "toolkit/text_helpers.h"
#include "topapi/app_key_pool.h"

namespace mirabex {
namespace {

// The first rows that all got one refusal, with none loaded, that end the run.
constexpr int kFirstRowsJudged = 10;

}  // namespace

CollectionRun::CollectionRun(const CollectionServices& services, int totalRows, Text savePath,
                             std::shared_ptr<RunJournal> journal, std::optional<EarlierRows> earlier)
    : m_services(services),
      m_totalRows(totalRows),
      m_journal(std::move(journal)),
      m_earlier(earlier ? std::move(*earlier) : EarlierRows{}),
      // Rows taken over from an earlier run keep their layout: one file never mixes two.
      m_csvLayout(earlier ? m_earlier.layout : services.settings().outputLayout),
      m_history(services.history, services.clock),
      m_savePath(std::move(savePath)),
      m_pictures(splitSavePath(m_savePath).outputFolder(), services.files, services.clock),
      m_reportNotes(services.clock, m_earlier.copied) {
  m_doneRows = m_earlier.copiedRows;
  m_succeededRows = m_earlier.copiedRows;
  // A CSV write killed half-way left its temporary beside the CSV; nothing else ever removes it.
  sweepCsvTemporaries(splitSavePath(m_savePath).directory);
  if (m_history.filter() != HistoryFilter::None) {
    // Read once, before any worker starts: the workers only look at what was read.
    std::vector<Text> itemIds;
    for (const ItemRow& row : services.list.rows()) itemIds.push_back(row.itemId);
    if (const Text warning = m_history.prepare(itemIds); !warning.empty()) {
      services.host.appendLogLine(operationLogLine(services.clock.localNow(), warning));
    }
    for (int row = 1; row <= m_totalRows; ++row) {
      if (takenEarlier(row) || !m_history.skips(row)) continue;
      ++m_skippedRows;
      // Journalled as left out, so that going on neither fetches it nor counts it as failed.
      if (m_journal)
        m_journal->record({.row = row,
                           .itemId = itemIds[static_cast<std::size_t>(row - 1)],
                           .csvRow = {},
                           .reason = {},
                           .pictures = {},
                           .leftOut = true});
    }
    m_doneRows += m_skippedRows;
  }
  // What the earlier run left out is neither fetched nor failed now: it counts as it did then.
  m_doneRows += m_earlier.leftOutRows;
  if (m_history.filter() == HistoryFilter::SkipCopied) {
    m_skippedRows += m_earlier.leftOutRows;
  } else {
    m_unchangedRows += m_earlier.leftOutRows;
  }
}

bool CollectionRun::copiedEarlier(int row) const {
  return static_cast<std::size_t>(row) <= m_earlier.copied.size() &&
         m_earlier.copied[static_cast<std::size_t>(row - 1)];
}

bool CollectionRun::takenEarlier(int row) const {
  return copiedEarlier(row) || (static_cast<std::size_t>(row) <= m_earlier.leftOut.size() &&
                                m_earlier.leftOut[static_cast<std::size_t>(row - 1)]);
}

CollectionRun::~CollectionRun() {
  if (m_journal) m_journal->close();
}

void CollectionRun::setState(RunState state) {
  std::lock_guard lock(m_pauseMutex);
  setStateLocked(state);
}

void CollectionRun::setStateLocked(RunState state) {
  // Told under the lock, so that the host hears the changes in the order they were made.
  if (m_state.exchange(state) != state) m_services.host.runStateChanged(state);
}

// The flag and the state change together: two threads pausing and resuming at once must never
// leave "Paused" shown while the workers run, nor the workers held while "Running" is shown.
void CollectionRun::pause() {
  std::lock_guard lock(m_pauseMutex);
  if (m_stop.stop_requested() || m_state.load() != RunState::Running) return;
  m_paused = true;
  setStateLocked(RunState::Paused);
}

void CollectionRun::resume() {
  {
    std::lock_guard lock(m_pauseMutex);
    if (m_state.load() != RunState::Paused) return;
    m_paused = false;
    setStateLocked(RunState::Running);
  }
  m_pauseChanged.notify_all();
}

void CollectionRun::stop() {
  // The stop token itself wakes the workers held in checkpoint().
  if (!m_stop.request_stop()) return;
  setState(RunState::Idle);
}

void CollectionRun::interrupt(const Text& reason) {
  {
    std::lock_guard lock(m_mutex);
    // Five workers can give up on one host at once; the first one says why.
    if (m_stop.stop_requested() || !m_interruptReason.empty()) return;
    m_interruptReason = reason;
  }
  // Past the pause gate: a paused run that has to end says why all the same.
  m_services.host.appendLogLine(operationLogLine(m_services.clock.localNow(), runInterruptedLine(reason)));
  stop();
}

void CollectionRun::halt(const Text& line) {
  {
    std::lock_guard lock(m_mutex);
    if (m_stop.stop_requested() || !m_interruptReason.empty()) return;
    m_interruptReason = line;
    m_halted = true;
  }
  m_services.host.appendLogLine(operationLogLine(m_services.clock.localNow(), line));
  stop();
}

bool CollectionRun::halted() const {
  std::lock_guard lock(m_mutex);
  return m_halted;
}

bool CollectionRun::waitForKeyPairs(std::chrono::steady_clock::time_point until) {
  const auto now = std::chrono::steady_clock::now();
  const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
  if (rest > m_services.http.settings().giveUpAfter) {
    interrupt(keyPairsRestTooLongReason(rest));
    return false;
  }
  bool notice = false;
  {
    std::lock_guard lock(m_mutex);
    notice = !m_keyWaitNoticed;
    m_keyWaitNoticed = true;
  }
  if (notice && !log(waitingForKeyPairsLine(std::max(rest, std::chrono::milliseconds(1000))))) {
    return false;
  }
  const Text host = hostAndPort(m_services.gatewayUrl);
  countHostWaiter(host, 1);
  {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_until(lock, stopToken(), until, [] { return false; });
  }
  countHostWaiter(host, -1);
  return checkpoint();
}

bool CollectionRun::noteFetch(const Text& code, const Text& subCode, const Text& platformWords) {
  // A refusal about one item says nothing about the others.
  const bool aboutTheItem = code == "15" || subCode.starts_with("isv.item");
  bool haltNow = false;
  {
    std::lock_guard lock(m_mutex);
    if (code.empty()) {
      m_anyLoaded = true;
      m_keyWaitNoticed = false;
    } else if (!m_anyLoaded && !aboutTheItem && m_sameRefusals >= 0) {
      if (m_firstRefusal.empty()) m_firstRefusal = code;
      m_sameRefusals = m_firstRefusal == code ? m_sameRefusals + 1 : -1;  // -1: mixed, never judged
      haltNow = m_sameRefusals == kFirstRowsJudged;
    }
  }
  if (!haltNow) return false;
  halt(firstRowsRefusedLine(kFirstRowsJudged, platformWords, code));
  return true;
}

bool CollectionRun::interrupted() const {
  std::lock_guard lock(m_mutex);
  return !m_interruptReason.empty();
}

Text CollectionRun::interruptReason() const {
  std::lock_guard lock(m_mutex);
  return m_interruptReason;
}

void CollectionRun::countHostWaiter(const Text& host, int change) {
  std::lock_guard lock(m_waitersMutex);
  int& waiters = m_hostWaiters[host];
  const bool before = waiters > 0;
  waiters += change;
  const bool after = waiters > 0;
  if (before != after) m_services.host.hostWaiting(host, after);
}

bool CollectionRun::waitForHost(const Text& url, const std::function<bool()>& probe) {
  const HttpClient& http = m_services.http;
  // With a probe of the caller's own (the gateway's), the host may well answer at once: the call
  // that failed was then the culprit, not the host, and "not answering" is said only once a probe
  // has found it so.
  const std::function<bool()> probeAndTell = [&] {
    const bool served = probe();
    if (!served) {
      if (const Text silent = http.takeSilentHostNotice(url); !silent.empty())
        log(hostWaitText({.firstHost = silent}));
    }
    return served;
  };
  if (!probe) {
    const Text silent = http.takeSilentHostNotice(url);
    if (!silent.empty() && !log(hostWaitText({.firstHost = silent}))) return false;
  }
  const Text host = hostAndPort(url);
  countHostWaiter(host, 1);
  const HostWait wait = http.waitForHost(
      url, stopToken(), [this] { return checkpoint(); }, probe ? probeAndTell : probe);
  countHostWaiter(host, -1);
  if (wait == HostWait::GaveUp) {
    interrupt(hostSilentTooLongReason(host, http.settings().giveUpAfter));
    return false;
  }
  return wait == HostWait::Answering && !stopRequested();
}

bool CollectionRun::checkpoint() const {
  std::unique_lock lock(m_pauseMutex);
  m_pauseChanged.wait(lock, m_stop.get_token(), [this] { return !m_paused; });
  return !m_stop.stop_requested();
}

bool CollectionRun::log(std::string_view message) const {
  if (!checkpoint()) return false;
  m_services.host.appendLogLine(operationLogLine(m_services.clock.localNow(), message));
  return true;
}

std::optional<CollectionRun::Claim> CollectionRun::claimRow() {
  std::lock_guard lock(m_mutex);
  // Rows the history leaves out were counted as done at the start.
  while (m_claimedRows < m_totalRows && (takenEarlier(m_claimedRows + 1) || m_history.skips(m_claimedRows + 1))) {
    ++m_claimedRows;
  }
  if (m_claimedRows >= m_totalRows) return std::nullopt;
  Claim claim;
  claim.keyIndex = m_services.pool.currentIndex();
  claim.row = ++m_claimedRows;
  return claim;
}

bool CollectionRun::leaveUnchanged(int row, const Text& itemId, const ItemRecord& record) {
  if (m_history.filter() != HistoryFilter::OnlyChanged ||
      !m_history.unchanged(itemId, csvRow(record, m_csvLayout, m_services.mallHost), m_csvLayout)) {
    return false;
  }
  if (!log(itemUnchangedLine(itemId))) return true;
  finishRow({.row = row, .itemId = itemId, .csvRow = {}, .reason = {}, .pictures = {}, .leftOut = true});
  return true;
}

void CollectionRun::finishRow(const FinishedRow& given) {
  // A row is copied only with every file it names on disk: a picture that went away after it was
  // written (a full disk, a cleaner) must not leave a row that looks whole.
  FinishedRow missing;
  const FinishedRow* checked = &given;
  if (!given.csvRow.empty()) {
    for (const Text& path : given.pictures) {
      if (fileExists(path)) continue;
      missing = {.row = given.row,
                 .itemId = given.itemId,
                 .csvRow = {},
                 .reason = pictureGoneLine(given.itemId, path),
                 .pictures = {}};
      log(missing.reason);
      checked = &missing;
      break;
    }
  }
  const FinishedRow& result = *checked;
  // An unchanged row is journalled as left out: going on neither fetches it again nor calls it failed.
  if (m_journal) {
    // Built and written outside the run's lock; the journal names pictures below the picture folder.
    FinishedRow record = result;
    record.pictures.clear();
    if (record.copied()) {
      const Text folder = outputFolder() + "/";
      record.pictures.reserve(result.pictures.size());
      for (const Text& path : result.pictures) {
        if (path.compare(0, folder.size(), folder) == 0) record.pictures.push_back(path.substr(folder.size()));
      }
    }
    m_journal->record(record);
  }
  RunProgress progress;
  {
    std::lock_guard lock(m_mutex);
    if (m_csvBody.appendRow(result.csvRow)) ++m_succeededRows;
    m_reportNotes.noteRow(result.row, result.itemId, !result.csvRow.empty(), result.reason);
    if (result.leftOut) ++m_unchangedRows;  // the only rows left out while the run goes on
    ++m_doneRows;
    progress = {m_totalRows, m_doneRows, m_succeededRows,
                m_doneRows - m_succeededRows - m_skippedRows - m_unchangedRows,
                m_earlier.copiedRows + m_earlier.leftOutRows};
  }
  if (!stopRequested()) m_services.host.progressChanged(progress);
}

void CollectionRun::workerLeft() {
  bool last = false;
  {
    std::lock_guard lock(m_mutex);
    last = ++m_leftWorkers == kWorkerCount;
  }
  if (last && m_journal) m_journal->close();
}

bool CollectionRun::finishWorker() {
  std::lock_guard lock(m_mutex);
  return ++m_finishedWorkers == kWorkerCount;
}

void CollectionRun::complete(int workerNumber, int lastClaimedRow) {
  RunTotals totals;
  int skippedRows = 0;
  int unchangedRows = 0;
  {
    std::lock_guard lock(m_mutex);
    m_failedRows = m_totalRows - m_succeededRows - m_skippedRows - m_unchangedRows;
    totals = {m_totalRows, m_succeededRows, m_failedRows, m_pictures.failedPictures()};
    skippedRows = m_skippedRows;
    unchangedRows = m_unchangedRows;
    m_reportNotes.noteFinished(m_services.clock);
  }
  HistoryCounts historyCounts;
  if (m_history.filter() != HistoryFilter::None) {
    // The rows are read outside the run's lock: every worker has finished, so they no longer change.
    historyCounts = m_history.counts(csvBodyText(), m_csvLayout, skippedRows, unchangedRows);
    historyCounts.nothingToWrite = totals.succeededRows == 0 && totals.failedRows == 0;
    std::lock_guard lock(m_mutex);
    m_historyCounts = historyCounts;
  }
  if (!log(runFinishedLine(workerNumber, lastClaimedRow, m_totalRows, totals.succeededRows, totals.failedRows))) {
    return;
  }
  if (totals.failedPictures > 0) {
    if (!log(picturesFailedLine(totals.failedPictures))) return;
  }
  for (const Text& line : historyCountLines(historyCounts)) {
    if (!log(historyCountLogLine(line))) return;
  }
  m_services.host.runFinished(totals);
  if (historyCounts.nothingToWrite) {
    // Said in the log and in the totals; a file an earlier run left at the path stays as it was.
    std::error_code error;
    std::filesystem::remove(fileSystemPath(outputFolder()), error);  // only when empty
    if (m_journal) m_journal->remove();
    setState(RunState::Idle);
    return;
  }

  const Text header = csvHeader(m_csvLayout);
  {
    std::lock_guard lock(m_mutex);
    m_csvHeader = header;
  }
  if (!checkpoint()) return;
  // Every row is on disk before the CSV is: a run cut short while writing it is then continued
  // without fetching anything.
  if (m_journal) m_journal->flushNow();
  const CsvWriteResult result = writeCsv(m_savePath);
  if (!result.written) {
    log(csvWriteFailedLine(result.path, result.reason));
    const Text rescuePath = writeRescueCsv();
    log(rescuePath.empty() ? rowsNotSavedLine() : rowsSavedElsewhereLine(rescuePath));
    // The journal stays, so that the same run again writes the CSV without fetching a row.
    if (m_journal) m_journal->markFinished();
    m_services.host.csvWriteFailed({result.path, result.reason, rescuePath});
  } else {
    recordInHistory(m_savePath);
  }
  if (result.written && m_journal) {
    // A row that failed after storing pictures leaves files that no row names; only failed rows do.
    if (totals.failedRows > 0) m_journal->removeUnnamedPictures();
    // Only with the CSV safely in place may the journal of a whole run go; one with failed rows
    // is kept, marked finished, so that the failed rows alone can be tried again.
    if (totals.failedRows == 0) {
      m_journal->remove();
    } else {
      m_journal->markFinished();
    }
  }
  if (result.written && m_services.copyReport) writeCopyReport(m_savePath);
  setState(RunState::Idle);
}

int CollectionRun::claimedRows() const {
  std::lock_guard lock(m_mutex);
  return m_claimedRows;
}

int CollectionRun::finishedWorkers() const {
  std::lock_guard lock(m_mutex);
  return m_finishedWorkers;
}

int CollectionRun::succeededRows() const {
  std::lock_guard lock(m_mutex);
  return m_succeededRows;
}

int CollectionRun::failedRows() const {
  std::lock_guard lock(m_mutex);
  return m_failedRows;
}

HistoryCounts CollectionRun::historyCounts() const {
  std::lock_guard lock(m_mutex);
  return m_historyCounts;
}

int CollectionRun::doneRows() const {
  std::lock_guard lock(m_mutex);
  return m_doneRows;
}

Text CollectionRun::csvBodyText() const {
  std::lock_guard lock(m_mutex);
  return m_earlier.csvRows + m_csvBody.text();
}

CopyReportNotes CollectionRun::reportNotes() const {
  std::lock_guard lock(m_mutex);
  return m_reportNotes;
}

CsvWriteResult CollectionRun::writeCsv(const Text& path) const {
  Text header;
  Text body;
  {
    std::lock_guard lock(m_mutex);
    header = m_csvHeader;
    body = m_earlier.csvRows + m_csvBody.text();
  }
  return writeCsvFile(path, header, body, m_services.files);
}

CsvWriteResult CollectionRun::saveRowsElsewhere(const Text& path) {
  CsvWriteResult result = writeCsv(path);
  if (!result.written) return result;
  recordInHistory(path);
  if (m_services.copyReport) writeCopyReport(path);
  return result;
}

void CollectionRun::recordInHistory(const Text& csvPath) {
  if (const Text warning = m_history.record(csvBodyText(), m_csvLayout, csvPath); !warning.empty()) log(warning);
}

Text CollectionRun::writeRescueCsv() const {
  const std::vector<Text> bases = rescueCsvBases(m_savePath);
  const Text stamp = UnixTimeText(true, m_services.clock);
  for (const Text& base : bases) {
    const Text path = rescueCsvPath(base, stamp);
    if (writeCsv(path).written) return path;
  }
  return {};
}

Text CollectionRun::writeCopyReport(const Text& csvPath) {
  const CollectionServices& services = m_services;
  const CopyReportNotes notes = reportNotes();
  const Text body = csvBodyText();
  const std::vector<std::string_view> csvRows = csvBodyRows(body);
  const std::vector<ItemRow> listRows = services.list.rows();

  std::vector<CopyReportRow> rows;
  rows.reserve(notes.rows().size());
  std::size_t nextCsvRow = 0;
  for (const NotedRow& noted : notes.rows()) {
    CopyReportRow row{.row = noted.row,
                      .itemId = noted.itemId,
                      .listTitle = {},
                      .itemUrl = {},
                      .copied = noted.copied,
                      .csvRow = {},
                      .reason = noted.reason};
    if (noted.copied) {
      // The notes and the body are kept under one lock: they cannot disagree, but a row without
      // its CSV text is shown as failed rather than with another row's.
      if (nextCsvRow < csvRows.size()) {
        row.csvRow = csvRows[nextCsvRow++];
      } else {
        row.copied = false;
      }
    }
    const auto index = static_cast<std::size_t>(noted.row - 1);
    if (noted.row >= 1 && index < listRows.size() &&
        (row.itemId.empty() || listRows[index].itemId == row.itemId)) {
      row.listTitle = listRows[index].title;
      row.itemUrl = listRows[index].itemUrl;
      if (row.itemId.empty()) row.itemId = listRows[index].itemId;
    }
    rows.push_back(std::move(row));
  }

  CopyReportRun report{.csvPath = csvPath,
                       .pictureFolder = outputFolder(),
                       .layout = csvLayout(),
                       .settings = services.settings(),
                       .totals = {totalRows(), succeededRows(), failedRows(), pictures().failedPictures()},
                       .duration = std::chrono::duration_cast<std::chrono::milliseconds>(
                           notes.finishedAt().value_or(std::chrono::steady_clock::now()) - notes.startedAt()),
                       .startedAt = notes.startedLocal(),
                       .finishedAt = notes.finishedAt() ? notes.finishedLocal() : services.clock.localNow(),
                       .mallHost = services.mallHost};
  const Text path = mirabex::writeCopyReport(report, rows, services.files);
  if (path.empty()) {
    log(copyReportFailedLine(copyReportPath(csvPath)));
    return {};
  }
  services.host.copyReportWritten(path);
  return path;
}

}  // namespace mirabex
