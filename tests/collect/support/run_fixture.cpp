/*
 * Implements the recording host and the rig that collection tests drive runs through. Every
 * RecordingHost callback and getter takes the one mutex, so a run's thread can report while the
 * test thread reads copies. The log, state and progress callbacks also wake waitForDoneRows.
 * RunRig's constructor points the endpoints at the shared sandbox, loads the key pool from its
 * config server and seeds the host with defaultTestOptions, so tests can call fillList and
 * services right away.
 */
#include "run_fixture.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "sandbox/catalogue.h"
#include "toolkit/gbk_codec.h"

namespace mirabex::testing {

void RecordingHost::appendLogLine(const Text& line) {
  {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(line);
  }
  // The notify comes after the lock is released, so a woken waiter can take the mutex at once.
  m_changed.notify_all();
}

Options RecordingHost::settingsSnapshot() const {
  std::lock_guard lock(m_mutex);
  return m_settings;
}

void RecordingHost::runStateChanged(RunState state) {
  {
    std::lock_guard lock(m_mutex);
    m_states.push_back(state);
  }
  m_changed.notify_all();
}

void RecordingHost::progressChanged(const RunProgress& progress) {
  {
    std::lock_guard lock(m_mutex);
    m_progress = progress;
  }
  m_changed.notify_all();
}

// runFinished sends no notify, so a waiter in waitForDoneRows is not woken by it.
void RecordingHost::runFinished(const RunTotals& totals) {
  std::lock_guard lock(m_mutex);
  m_totals = totals;
  ++m_finished;
}

void RecordingHost::csvWriteFailed(const CsvWriteFailure& failure) {
  std::lock_guard lock(m_mutex);
  m_csvFailures.push_back(failure);
}

void RecordingHost::copyReportWritten(const Text& path) {
  std::lock_guard lock(m_mutex);
  m_copyReports.push_back(path);
}

std::vector<Text> RecordingHost::copyReports() const {
  std::lock_guard lock(m_mutex);
  return m_copyReports;
}

void RecordingHost::setSettings(const Options& settings) {
  std::lock_guard lock(m_mutex);
  m_settings = settings;
}

bool RecordingHost::waitForDoneRows(int doneRows, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  // The predicate is checked again on every wake. The call returns false if the timeout passes
  // with doneRows still below the target.
  return m_changed.wait_for(lock, timeout, [&] { return m_progress.doneRows >= doneRows; });
}

std::vector<Text> RecordingHost::lines() const {
  std::lock_guard lock(m_mutex);
  return m_lines;
}

std::vector<Text> RecordingHost::linesContaining(std::string_view gbkNeedle) const {
  std::vector<Text> found;
  // lines() returns a copy taken under the lock, so the matching runs unlocked on that snapshot.
  for (const Text& line : lines()) {
    if (containsText(line, gbkNeedle)) found.push_back(line);
  }
  return found;
}

std::vector<RunState> RecordingHost::states() const {
  std::lock_guard lock(m_mutex);
  return m_states;
}

std::optional<RunTotals> RecordingHost::totals() const {
  std::lock_guard lock(m_mutex);
  return m_totals;
}

int RecordingHost::finishedCount() const {
  std::lock_guard lock(m_mutex);
  return m_finished;
}

std::vector<CsvWriteFailure> RecordingHost::csvFailures() const {
  std::lock_guard lock(m_mutex);
  return m_csvFailures;
}

RunProgress RecordingHost::lastProgress() const {
  std::lock_guard lock(m_mutex);
  return m_progress;
}

// Everything recorded is reset, but m_settings is kept.
void RecordingHost::clear() {
  std::lock_guard lock(m_mutex);
  m_lines.clear();
  m_states.clear();
  m_totals.reset();
  m_finished = 0;
  m_csvFailures.clear();
  m_copyReports.clear();
  m_progress = {};
}

Options defaultTestOptions() {
  Options options;
  options.download = true;
  options.fallChoice = 3;
  options.failurePolicy = FailurePolicy::RetryThenDelete;
  options.outputLayout = CsvLayout::Assistant5;
  options.layout4Checked = false;
  return options;
}

RunRig::RunRig() : http(sandboxClientSettings()) {
  endpoints.keyPool = "http://config.sandbox.test";
  endpoints.gateway = "http://gw.api.taobao.com";
  endpoints.connectTo = sharedSandbox().address();
  // pool.load reads endpoints.configServerBase(), so the endpoints must be set first.
  pool.load(http, endpoints.configServerBase());
  host.setSettings(defaultTestOptions());
}

void RunRig::fillList(const std::vector<std::string>& itemIds) {
  std::vector<ItemRow> rows;
  for (std::size_t i = 0; i < itemIds.size(); ++i) {
    // Titles run t1, t2 and so on, with an empty price and a link built from the id.
    rows.push_back(
        {"t" + std::to_string(i + 1), "", "http://item.taobao.com/item.htm?id=" + itemIds[i], itemIds[i]});
  }
  list.appendRows(std::move(rows));
}

CollectionServices RunRig::services(const Clock& clock, const FileWriter& files) {
  return {.list = list,
          .pool = pool,
          .http = http,
          .host = host,
          .gatewayUrl = endpoints.gatewayUrl(),
          .mallHost = endpoints.mall,
          .clock = clock,
          .files = files};
}

std::vector<std::string> generatedIds(int count, int first) {
  std::vector<std::string> ids;
  // Consecutive indices from first: count 3 with first 1 asks for items 1, 2 and 3.
  for (int i = 0; i < count; ++i) ids.push_back(sandbox::Catalogue::generatedItemId(first + i));
  return ids;
}

// The LL literal keeps 20000000000 out of 32-bit int range; n 1 gives 20000000001.
std::string specialId(int n) { return std::to_string(20000000000LL + n); }


}  // namespace mirabex::testing
