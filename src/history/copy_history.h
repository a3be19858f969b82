#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "toolkit/gbk_text.h"

struct sqlite3;

namespace mirabex {

// Why the history could not be used. The store says what happened; the callers word it.
enum class HistoryProblem {
  None,
  CannotOpen,    // the file or its folder cannot be opened or made
  NotADatabase,  // the file is damaged or is something else
  ReadOnly,      // it can be read but not written
  Busy,          // another program held it past the wait
  DiskFull,      // no room left for what was to be written
  NewerSchema,   // written by a newer version of the program, which this one must not change
  Other,
};

struct HistoryFailure {
  HistoryProblem problem = HistoryProblem::None;
  Text detail;  // the database's own words, for a log (ASCII)
  explicit operator bool() const { return problem != HistoryProblem::None; }
};

// One item as a copy wrote it into a CSV.
struct CopiedItem {
  Text itemId;
  Text modified;  // the item's own `modified` time, as the gateway gave it
  Text digest;    // of the row's CSV bytes, picture names set aside (32 hex digits)
};

// One copy of one item, read back.
struct ItemCopy {
  Text itemId;
  Text modified;
  Text digest;
  Text source;                // what the copy was made from, GBK
  Text savePath;              // the CSV it went into, GBK
  std::int64_t copiedAt = 0;  // Unix time in seconds
};

// What the history holds of one source.
struct SourceSummary {
  Text source;     // GBK
  int items = 0;   // distinct items ever copied from it
  int copies = 0;  // runs that copied from it
  std::int64_t lastCopiedAt = 0;
};

// The history of every item this installation copied into a CSV: one SQLite file, shared by the
// window and the command line, written by several programs at once (WAL, a busy wait). Each object
// holds its own connection and is used by one thread at a time. Failures are results, never
// exceptions: a history that cannot be used must never stop a copy.
class CopyHistory {
 public:
  enum class Access {
    ReadWrite,  // made when missing, its schema brought up to date
    ReadOnly,   // a missing file is an empty history; nothing is ever changed
  };
  static constexpr int kSchemaVersion = 1;
  static constexpr std::chrono::milliseconds kDefaultBusyWait{10000};

  CopyHistory() = default;
  ~CopyHistory();
  CopyHistory(const CopyHistory&) = delete;
  CopyHistory& operator=(const CopyHistory&) = delete;

  // `path` is GBK. False when it cannot be used; failure() says why.
  bool open(const Text& path, Access access = Access::ReadWrite,
            std::chrono::milliseconds busyWait = kDefaultBusyWait);
  bool isOpen() const { return m_db != nullptr; }
  const HistoryFailure& failure() const { return m_failure; }

  // The latest copy of each of `itemIds` that was ever copied (ids never copied are absent).
  // One read, so that a whole list is looked at against one state of the file.
  std::unordered_map<Text, ItemCopy> lastCopies(const std::vector<Text>& itemIds);
  std::optional<ItemCopy> lastCopy(const Text& itemId);
  // Every copy of one item, the latest first.
  std::vector<ItemCopy> copiesOf(const Text& itemId);
  std::vector<SourceSummary> sources();

  // The rows of one CSV, in one transaction: all of them or none.
  bool record(const Text& source, const Text& savePath, std::int64_t copiedAt,
              const std::vector<CopiedItem>& items);

 private:
  bool fail(int code);
  bool migrate();
  bool execute(const char* sql);

  sqlite3* m_db = nullptr;
  HistoryFailure m_failure;
};

// The history file of the options folder `optionsFolder` (GBK).
Text copyHistoryPath(const Text& optionsFolder);

}  // namespace mirabex
