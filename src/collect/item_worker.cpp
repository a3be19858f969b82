#include "collect/item_worker.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "collect/collection_run.h"
#include "collect/csv_layout.h"
#include "collect/item_record.h"
#include "collect/picture_localiser.h"
#include "collect/run_messages.h"
#include "itemlist/item_list.h"
#include "topapi/app_key_pool.h"

namespace mirabex {
namespace {

// The key pool's lines go through the same pause gate as the worker's own.
// It keeps the last line too: a row that fails is recorded with the words the log gave for it.
class GatedLogSink : public OperationLogSink {
 public:
  GatedLogSink(const CollectionRun& run, Text& lastLine) : m_run(run), m_lastLine(lastLine) {}
  void appendLogLine(const Text& line) override {
    if (!m_run.checkpoint()) return;
    m_lastLine = line.substr(0, line.find_last_not_of("\r\n") + 1);
    m_run.services().host.appendLogLine(line);
  }

 private:
  const CollectionRun& m_run;
  Text& m_lastLine;
};

// A worker leaves the run however its loop ends.
class LeaveOnExit {
 public:
  explicit LeaveOnExit(CollectionRun& run) : m_run(run) {}
  ~LeaveOnExit() { m_run.workerLeft(); }
  LeaveOnExit(const LeaveOnExit&) = delete;
  LeaveOnExit& operator=(const LeaveOnExit&) = delete;

 private:
  CollectionRun& m_run;
};

}  // namespace

ItemWorker::ItemWorker(std::shared_ptr<CollectionRun> run, int workerNumber)
    : m_run(std::move(run)), m_workerNumber(workerNumber) {}

void ItemWorker::run() {
  CollectionRun& run = *m_run;
  const LeaveOnExit leave(run);
  while (!run.stopRequested()) {
    const std::optional<CollectionRun::Claim> claim = run.claimRow();
    if (!claim) break;
    m_lastClaimedRow = claim->row;
    const RowOutcome outcome = processRow(claim->row, claim->keyIndex);
    if (outcome == RowOutcome::Stopped) return;
    if (outcome == RowOutcome::KeysExhausted) {
      // Without keys this worker can do no more; it still counts itself finished so
      // that the run completes and keeps the rows the others collected.
      run.finishRow({.row = claim->row,
                     .itemId = run.services().list.cell(claim->row - 1, kItemIdColumn),
                     .csvRow = {},
                     .reason = m_lastLogLine,
                     .pictures = {}});
      break;
    }
  }
  // A stopped run writes nothing and opens no completion window.
  if (run.stopRequested()) return;
  if (run.finishWorker()) run.complete(m_workerNumber, m_lastClaimedRow);
}

ItemWorker::RowOutcome ItemWorker::processRow(int row, int keyIndex) {
  CollectionRun& run = *m_run;
  const CollectionServices& services = run.services();
  const ItemProgress progress{m_workerNumber, row, run.totalRows()};

  const Text itemId = services.list.cell(row - 1, kItemIdColumn);
  const Text listTitle = services.list.cell(row - 1, kTitleColumn);
  if (!run.log(itemStartLine(m_workerNumber, row, run.totalRows(), listTitle))) {
    return RowOutcome::Stopped;
  }

  m_lastLogLine.clear();
  GatedLogSink poolLog(run, m_lastLogLine);
  ItemFetchContext fetchContext{
      services.http,
      services.clock,
      services.gatewayUrl,
      poolLog,
      run.stopToken(),
      [&run] { return run.checkpoint(); },
      [&run](const Text& url, const std::function<bool()>& probe) { return run.waitForHost(url, probe); },
      [&run](const Text& refused) { run.interrupt(certificateRefusedLine(refused)); }};
  fetchContext.awaitPairs = [&run](AppKeyPool::Clock::time_point until) { return run.waitForKeyPairs(until); };
  m_keyIndex = keyIndex;
  ItemFetchNote note;
  const ItemFetchOutcome fetched =
      fetchItemResponse(services.pool, m_keyIndex, itemId, m_document, fetchContext, &note);
  if (fetched == ItemFetchOutcome::Halt) {
    run.halt(note.haltMessage);
    return RowOutcome::Stopped;
  }
  if (fetched == ItemFetchOutcome::Stopped || run.stopRequested()) return RowOutcome::Stopped;
  if (fetched == ItemFetchOutcome::Exhausted) return RowOutcome::KeysExhausted;
  // A platform still "unavailable" after the gateway came back several times fails the row alone
  // (the same command retries it later); the worker keeps its keys.
  if (fetched == ItemFetchOutcome::ItemError || fetched == ItemFetchOutcome::Outage) {
    // A refusal that the first rows all get, with none loaded, is every row's: the run ends.
    if (!note.code.empty() && run.noteFetch(note.code, note.subCode, m_document.text("@1/msg"))) {
      return RowOutcome::Stopped;
    }
    run.finishRow({.row = row, .itemId = itemId, .csvRow = {}, .reason = m_lastLogLine, .pictures = {}});
    return RowOutcome::Done;
  }
  run.noteFetch({}, {}, {});

  const Options settings = services.settings();
  const ItemLogMessage log = [this, &run](const Text& message) {
    if (run.log(message)) m_lastLogLine = message;
  };
  ItemRecord record;
  extractBasicFields(m_document, itemId, progress, settings, record, log);
  extractDescription(m_document, progress, settings, record, log);
  if (run.stopRequested()) return RowOutcome::Stopped;
  // An item the history holds as it is now gives no row, and its pictures are not fetched.
  if (run.leaveUnchanged(row, itemId, record)) return RowOutcome::Done;

  std::vector<Text> storedFiles;
  Text unwritten;
  PictureStepContext pictures{services.http,
                              run.pictures(),
                              run.stopToken(),
                              [&run] { return run.checkpoint(); },
                              log,
                              &storedFiles,
                              [&run](const Text& url) { return run.waitForHost(url); },
                              {},
                              [&run] { return run.state() == RunState::Paused; }};
  pictures.unwritten = &unwritten;
  const PictureDownloads::Prefetched prefetched =
      prefetchItemPictures(m_pageMatcher, m_chineseMatcher, m_document, record, settings, pictures);
  if (!localiseDescriptionPictures(m_pageMatcher, m_chineseMatcher, record, progress, settings, pictures) ||
      !downloadMainPictures(m_document, record, progress, settings, pictures) ||
      !downloadPropertyPictures(m_document, record, progress, settings, pictures)) {
    return RowOutcome::Stopped;
  }

  Text csv = csvRow(record, run.csvLayout(), services.mallHost);
  // A row is copied only with every file it names on disk; otherwise one line says why it failed.
  Text line;
  if (!unwritten.empty()) {
    line = pictureNotWrittenLine(itemId, unwritten);
  } else if (csv.empty()) {
    line = untitledItemLine(itemId);
  }
  if (!line.empty()) {
    if (!run.log(line)) return RowOutcome::Stopped;
    run.finishRow({.row = row, .itemId = itemId, .csvRow = {}, .reason = line, .pictures = {}});
    return RowOutcome::Done;
  }
  if (!run.log(itemDownloadedLine(m_workerNumber, row, run.totalRows()))) {
    return RowOutcome::Stopped;
  }
  run.finishRow({.row = row, .itemId = itemId, .csvRow = csv, .reason = {}, .pictures = std::move(storedFiles)});
  return RowOutcome::Done;
}

}  // namespace mirabex
