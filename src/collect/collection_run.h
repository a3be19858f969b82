#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "collect/collection_host.h"
#include "collect/copy_report_notes.h"
#include "collect/csv_body.h"
#include "collect/csv_writer.h"
#include "collect/finished_row.h"
#include "collect/picture_store.h"
#include "collect/run_history.h"
#include "toolkit/clock.h"
#include "toolkit/file_system.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

class AppKeyPool;
class HttpClient;
class ItemList;
class RunJournal;
struct ItemRecord;

// The long-lived things a collection works with. Everything referred to must
// outlive the controller (its destructor joins the workers that use them).
struct CollectionServices {
  ItemList& list;
  AppKeyPool& pool;
  const HttpClient& http;
  CollectionHost& host;
  Text gatewayUrl;  // "http://<gateway>/router/rest?"
  Text mallHost;    // host of the 4.x item link column
  const Clock& clock = systemClock();
  const FileWriter& files = defaultFileWriter();
  bool copyReport = true;  // a completed run writes its copy report beside the CSV
  // Set for a run that goes on with an earlier one: every row uses the earlier run's settings, so
  // that its rows agree with the ones already copied. Unset: the host's, read per row.
  std::optional<Options> keptSettings = std::nullopt;

  Options settings() const { return keptSettings ? *keptSettings : host.settingsSnapshot(); }
  HistoryUse history = {};  // none unless a front end names the history file
};

// What a run takes over from the journal of an earlier, unfinished run on its save path.
struct EarlierRows {
  std::vector<bool> copied;  // by row, from 0: already in the CSV, so never claimed
  Text csvRows;              // their CSV rows, in list order
  int copiedRows = 0;
  CsvLayout layout = CsvLayout::Assistant5;  // the layout those rows were written in
  // By row, from 0: rows the earlier run's copy history left out (found unchanged, or copied
  // before): neither copied nor failed, so going on leaves them out again.
  std::vector<bool> leftOut;
  int leftOutRows = 0;
};

// One collection run, created at Start and shared by its five workers. A stopped
// run's workers finish against their own object, so a later Start never meets them.
// The counters keep their values after the run ends or is stopped.
class CollectionRun {
 public:
  static constexpr int kWorkerCount = 5;

  // `savePath` gives both the CSV path and the picture folder, taken once here, so
  // the pictures always land beside the CSV that lists them.
  // With a journal, every finished row is recorded in it; `earlier` names the rows an interrupted
  // run on the same path already copied.
  CollectionRun(const CollectionServices& services, int totalRows, Text savePath,
                std::shared_ptr<RunJournal> journal = nullptr, std::optional<EarlierRows> earlier = std::nullopt);
  ~CollectionRun();
  CollectionRun(const CollectionRun&) = delete;
  CollectionRun& operator=(const CollectionRun&) = delete;

  const CollectionServices& services() const { return m_services; }
  int totalRows() const { return m_totalRows; }
  // The CSV layout of every row and of the header, the saved one at Start: a file mixing a 4.x
  // header with 5.x rows (or rows of both) is one that Taobao Assistant cannot read.
  CsvLayout csvLayout() const { return m_csvLayout; }
  const Text& savePath() const { return m_savePath; }
  const Text& outputFolder() const { return m_pictures.outputFolder(); }
  PictureStore& pictures() { return m_pictures; }

  // --- control (any thread) ---
  RunState state() const { return m_state.load(); }
  void pause();
  void resume();
  // Ends the run as interrupted: workers leave at their next step, transfers in flight are aborted,
  // no CSV is written, and the journal keeps what finished so that the same run can be continued.
  // Also releases paused workers. This is the one way a run is cut short, whatever the cause.
  void stop();
  std::stop_token stopToken() const { return m_stop.get_token(); }
  bool stopRequested() const { return m_stop.stop_requested(); }
  // Ends the run like Stop, for a reason the run cannot get past (a host that stays down): one log
  // line says why and that the run can be continued. Nothing is written.
  void interrupt(const Text& reason);
  bool interrupted() const;
  Text interruptReason() const;  // GBK, empty unless interrupted
  // Ends the run like interrupt(), for an answer that every row would get (the platform refuses
  // this program's calls): `line` says what is wrong and what to do, and is logged as it is.
  void halt(const Text& line);
  bool halted() const;  // interrupted by halt()

  // --- worker side ---
  // The run's Checkpoint (toolkit/checkpoint.h): workers pass it before every request,
  // download, file write and log line.
  bool checkpoint() const;
  // Passes the checkpoint, then appends the timed line; false (and nothing logged) when stopped.
  bool log(std::string_view message) const;
  // A request to the host of `url` failed because the host is down: logs that once per spell,
  // tells the host of the run, and waits (held by Pause, ended by Stop) until a probe finds it
  // answering. `probe` is the request that proves it serves again (see HttpClient::waitForHost).
  // False when the run ended meanwhile, or was interrupted because the host stayed down.
  bool waitForHost(const Text& url, const std::function<bool()>& probe = {});

  // Every key pair that is not bad rests under a call limit: waits until `until`, shown like a
  // wait for the gateway and logged once per spell. False when the run ended meanwhile; a rest
  // longer than the give-up time ends the run as interrupted.
  bool waitForKeyPairs(std::chrono::steady_clock::time_point until);
  // How a row's fetch went, for the rule that the first rows all refused alike end the run:
  // `code` is the platform code that failed it (empty when it loaded). True when the run was
  // halted for it.
  bool noteFetch(const Text& code, const Text& subCode, const Text& platformWords);

  struct Claim {
    int row = 0;       // 1-based
    int keyIndex = 1;  // copy of the pool's current index, taken with the claim
  };
  // Hands out the next row, each exactly once, passing over rows an earlier run copied; nothing
  // when every row is claimed.
  std::optional<Claim> claimRow();
  // With OnlyChanged: true when the history holds the item as `record` (before its pictures) shows
  // it; the row is then finished as unchanged (logged, no CSV row, not a failure).
  bool leaveUnchanged(int row, const Text& itemId, const ItemRecord& record);
  // A row ended (csvRow empty when it gave no CSV row): appends the row and counts it
  // under one lock, records it in the journal, then tells the host the progress.
  void finishRow(const FinishedRow& given);
  // Counts a worker that found no row left (or ran out of keys); true for the fifth.
  bool finishWorker();
  // Run by the fifth worker: totals, final line, completion window, CSV, back to Idle.
  void complete(int workerNumber, int lastClaimedRow);
  // Every worker calls it last, however it ended; the last one closes the journal of a run that
  // did not complete, so its records are on disk and its lock released.
  void workerLeft();
  // Rows an earlier run on this path had copied when this one started.
  int earlierCopiedRows() const { return m_earlier.copiedRows; }

  // --- reading back (any thread) ---
  int claimedRows() const;
  int finishedWorkers() const;
  int succeededRows() const;
  int failedRows() const;  // set when the run completes
  // What the history made of the run's items; set when the run completes.
  HistoryCounts historyCounts() const;
  int doneRows() const;
  Text csvBodyText() const;
  // How each row ended, in the CSV's order, and when the run started (a copy).
  CopyReportNotes reportNotes() const;
  // After completion: header + kept rows to `path` (used to retry a failed write elsewhere).
  CsvWriteResult writeCsv(const Text& path) const;
  // After a failed write at the save path: the rows to `path` instead, and once they are there its
  // copy report beside it and its rows in the copy history, as a write in place would have had.
  CsvWriteResult saveRowsElsewhere(const Text& path);
  // After a failed write: the rows to a new file beside the picture folder, else in the system's
  // temporary folder. The path written, or empty when neither could take them.
  Text writeRescueCsv() const;

 private:
  void setState(RunState state);
  void setStateLocked(RunState state);  // m_pauseMutex held
  void countHostWaiter(const Text& host, int change);
  bool copiedEarlier(int row) const;  // 1-based
  bool takenEarlier(int row) const;   // 1-based: copied or left out by the earlier run
  // The CSV is in place at `csvPath` (its save path, or where its rows were saved after a failed
  // write there): its report is written beside it from the notes and CSV rows, and the path told to
  // the host; a failure is logged. Returns the path written, or empty.
  Text writeCopyReport(const Text& csvPath);
  // The CSV is in place at `csvPath`: its rows go into the copy history.
  void recordInHistory(const Text& csvPath);

  CollectionServices m_services;
  const int m_totalRows;
  const std::shared_ptr<RunJournal> m_journal;
  const EarlierRows m_earlier;
  const CsvLayout m_csvLayout;
  RunHistory m_history;
  const Text m_savePath;
  PictureStore m_pictures;
  std::stop_source m_stop;
  std::atomic<RunState> m_state{RunState::Running};

  // Guards the pause flag and every change of m_state; m_state is atomic for lock-free reads.
  mutable std::mutex m_pauseMutex;
  mutable std::condition_variable_any m_pauseChanged;
  bool m_paused = false;

  // The run's lock: counters and body only, never held across a request, a file
  // write or a log append.
  mutable std::mutex m_mutex;
  int m_claimedRows = 0;
  int m_finishedWorkers = 0;
  int m_leftWorkers = 0;
  int m_succeededRows = 0;
  int m_failedRows = 0;
  int m_doneRows = 0;
  int m_skippedRows = 0;    // left out as copied before
  int m_unchangedRows = 0;  // fetched and found unchanged
  HistoryCounts m_historyCounts;
  CsvBody m_csvBody;
  CopyReportNotes m_reportNotes;
  Text m_csvHeader;  // fixed when the run completes
  Text m_interruptReason;
  bool m_halted = false;
  // The first rows' refusals: while none loaded and all got the same code, how many did.
  bool m_anyLoaded = false;
  Text m_firstRefusal;
  int m_sameRefusals = 0;
  bool m_keyWaitNoticed = false;  // this spell of resting pairs has been logged

  // Workers waiting per "host:port"; the host of the run is told under this lock, so that it
  // hears a host's waits begin and end in the order they did.
  std::mutex m_waitersMutex;
  std::map<Text, int> m_hostWaiters;
};

}  // namespace mirabex
