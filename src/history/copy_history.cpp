/*
 * Keeps a SQLite file with one `runs` row per CSV written and one `copies` row per item it held.
 * It answers, per item id, which copy is newest, or lists all copies newest first. open prepares
 * the connection: a missing file opened read-only becomes an empty in-memory database, and a
 * writable file is switched to WAL and brought up to kSchemaVersion by migrate. A read-only file
 * is only checked for a newer schema. Every failing call goes through fail, which records a
 * HistoryProblem and SQLite's message in m_failure and returns false. Source and save path are
 * stored as UTF-8 and given back as GBK.
 */
#include "history/copy_history.h"

#include <sqlite3.h>

#include <array>
#include <string>
#include <utility>

#include "toolkit/file_system.h"
#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

// Each step takes the file from the version before it to its own number; a file is brought
// forward one step at a time, each in a transaction of its own, so that an old file is never
// left half-changed. Steps are only ever added at the end.
constexpr std::array<const char*, CopyHistory::kSchemaVersion> kMigrations{{
    // 1: one row per CSV written, one per item it held.
    "CREATE TABLE runs ("
    "  id INTEGER PRIMARY KEY,"
    "  source TEXT NOT NULL,"
    "  save_path TEXT NOT NULL,"
    "  copied_at INTEGER NOT NULL);"
    "CREATE TABLE copies ("
    "  run INTEGER NOT NULL REFERENCES runs(id),"
    "  item_id TEXT NOT NULL,"
    "  modified TEXT NOT NULL,"
    "  digest TEXT NOT NULL,"
    "  PRIMARY KEY (run, item_id)) WITHOUT ROWID;"
    "CREATE INDEX copies_by_item ON copies (item_id, run);",
}};

// Ordered by run id descending, so the most recently inserted run comes first; lastCopies appends
// LIMIT 1 to keep only that one.
constexpr const char* kCopyColumns =
    "SELECT c.item_id, c.modified, c.digest, r.source, r.save_path, r.copied_at "
    "FROM copies c JOIN runs r ON r.id = c.run WHERE c.item_id = ?1 ORDER BY c.run DESC";

// A prepared statement that finalizes itself.
class Statement {
 public:
  // The prepare code is kept so callers can test prepared() and report it through code(); a failed
  // prepare leaves a null statement, which sqlite3_finalize ignores.
  Statement(sqlite3* db, const char* sql) { m_code = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); }
  ~Statement() { sqlite3_finalize(m_statement); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool prepared() const { return m_code == SQLITE_OK; }
  int code() const { return m_code; }
  sqlite3_stmt* get() const { return m_statement; }

  void bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the string need not outlive the
    // call.
    sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void bind(int index, std::int64_t value) { sqlite3_bind_int64(m_statement, index, value); }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() {
    m_code = sqlite3_step(m_statement);
    return m_code;
  }
  // Clearing the bindings too lets the same statement run again for the next item with fresh
  // values.
  void reset() {
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
  }
  std::string text(int column) const {
    // A NULL column gives an empty string; the length comes from sqlite3_column_bytes, so no
    // terminator is relied on.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return bytes == nullptr
               ? std::string()
               : std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(m_statement, column); }

 private:
  sqlite3_stmt* m_statement = nullptr;
  int m_code = SQLITE_OK;
};

ItemCopy copyOfRow(const Statement& row) {
  return {.itemId = row.text(0),
          .modified = row.text(1),
          .digest = row.text(2),
          .source = utf8ToGbk(row.text(3)),
          .savePath = utf8ToGbk(row.text(4)),
          .copiedAt = row.integer(5)};
}

HistoryProblem problemOf(int code) {
  // Masking keeps the primary result code, so an extended code maps like its base one.
  switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return HistoryProblem::None;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return HistoryProblem::CannotOpen;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return HistoryProblem::NotADatabase;
    case SQLITE_READONLY:
      return HistoryProblem::ReadOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return HistoryProblem::Busy;
    case SQLITE_FULL:
      return HistoryProblem::DiskFull;
    default:
      return HistoryProblem::Other;
  }
}

// Rolls back a transaction that did not reach its commit.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : m_db(db) {}
  // Rolls back only when begin succeeded and commit has not, so an early return from any step
  // undoes everything since begin.
  ~Transaction() {
    if (m_open) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  int begin(const char* sql) {
    const int code = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    m_open = code == SQLITE_OK;
    return code;
  }
  int commit() {
    const int code = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    // m_open stays true when COMMIT fails, so the destructor still rolls back.
    if (code == SQLITE_OK) m_open = false;
    return code;
  }

 private:
  sqlite3* m_db;
  bool m_open = false;
};

}  // namespace

CopyHistory::~CopyHistory() { sqlite3_close_v2(m_db); }

bool CopyHistory::fail(int code) {
  m_failure.problem = problemOf(code);
  // A success code passed here still counts as a failure, so a false return always comes with a
  // problem set.
  if (m_failure.problem == HistoryProblem::None) m_failure.problem = HistoryProblem::Other;
  m_failure.detail = m_db != nullptr ? sqlite3_errmsg(m_db) : sqlite3_errstr(code);
  return false;
}

bool CopyHistory::execute(const char* sql) {
  const int code = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
  return code == SQLITE_OK || fail(code);
}

bool CopyHistory::open(const Text& path, Access access, std::chrono::milliseconds busyWait) {
  sqlite3_close_v2(m_db);
  m_db = nullptr;
  m_failure = {};
  const std::string fileName = fileSystemPath(path).string();
  if (access == Access::ReadOnly && !fileExists(path)) {
    // Nothing copied yet; an in-memory database answers every question with "nothing".
    if (sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK || !migrate()) {
      sqlite3_close_v2(m_db);
      m_db = nullptr;
      return false;
    }
    return true;
  }
  const int flags = access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // NOMUTEX puts the connection in multi-thread mode: one CopyHistory must not be used from two
  // threads at once.
  const int code = sqlite3_open_v2(fileName.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (code != SQLITE_OK) {
    // A failed open can still leave a handle; fail reads its message before it is closed.
    fail(code);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    return false;
  }
  // Another connection's lock is waited on for up to busyWait before a call gives SQLITE_BUSY,
  // reported as Busy.
  sqlite3_busy_timeout(m_db, static_cast<int>(busyWait.count()));
  sqlite3_extended_result_codes(m_db, 0);
  bool ready = true;
  // A file SQLite could only open read-only takes the other branch: it is checked, not migrated.
  if (access == Access::ReadWrite && !sqlite3_db_readonly(m_db, "main")) {
    // WAL lets readers go on while a run records, and two runs that record at once take turns;
    // NORMAL sync never corrupts the file, at worst the last run's record is lost with the power.
    ready = execute("PRAGMA journal_mode=WAL") && execute("PRAGMA synchronous=NORMAL") && migrate();
  } else {
    Statement version(m_db, "PRAGMA user_version");
    const int step = version.prepared() ? version.step() : version.code();
    if (step != SQLITE_ROW) {
      ready = fail(step);
    } else if (version.integer(0) > kSchemaVersion) {
      m_failure = {HistoryProblem::NewerSchema, "schema version " + std::to_string(version.integer(0))};
      ready = false;
    }
  }
  if (!ready) {
    sqlite3_close_v2(m_db);
    m_db = nullptr;
  }
  return ready;
}

bool CopyHistory::migrate() {
  {
    // A file already up to date is only read: opening it never waits for a run that records.
    Statement version(m_db, "PRAGMA user_version");
    if (!version.prepared()) return fail(version.code());
    if (const int step = version.step(); step != SQLITE_ROW) return fail(step);
    if (version.integer(0) == kSchemaVersion) return true;
  }
  // Each pass moves the file one version forward and commits: a file at 0 runs kMigrations[0], is
  // set to 1, and the next pass returns true.
  for (;;) {
    Transaction transaction(m_db);
    // IMMEDIATE: two programs that find an old file at once must not both bring it forward.
    if (const int code = transaction.begin("BEGIN IMMEDIATE"); code != SQLITE_OK) return fail(code);
    Statement version(m_db, "PRAGMA user_version");
    if (!version.prepared()) return fail(version.code());
    if (const int step = version.step(); step != SQLITE_ROW) return fail(step);
    // Read again under the write lock, since another program may have migrated the file after the
    // first check.
    const std::int64_t current = version.integer(0);
    if (current == kSchemaVersion) return true;
    if (current > kSchemaVersion || current < 0) {
      m_failure = {HistoryProblem::NewerSchema, "schema version " + std::to_string(current)};
      return false;
    }
    // kMigrations[current] is the step from current to current + 1, which is why the array holds
    // kSchemaVersion entries.
    if (!execute(kMigrations[static_cast<std::size_t>(current)])) return false;
    const std::string setVersion = "PRAGMA user_version=" + std::to_string(current + 1);
    // Setting the version in the same transaction makes the step and its number commit or roll
    // back together.
    if (!execute(setVersion.c_str())) return false;
    if (const int code = transaction.commit(); code != SQLITE_OK) return fail(code);
  }
}

std::unordered_map<Text, ItemCopy> CopyHistory::lastCopies(const std::vector<Text>& itemIds) {
  std::unordered_map<Text, ItemCopy> found;
  if (m_db == nullptr) return found;
  // One read transaction for the whole list, so every lookup sees the same state of the file.
  Transaction transaction(m_db);
  if (const int code = transaction.begin("BEGIN"); code != SQLITE_OK) {
    fail(code);
    return found;
  }
  Statement query(m_db, (std::string(kCopyColumns) + " LIMIT 1").c_str());
  if (!query.prepared()) {
    fail(query.code());
    return found;
  }
  // Ids with no copy are absent from the map; a repeated id keeps its first entry, as emplace does
  // not replace.
  for (const Text& itemId : itemIds) {
    query.bind(1, itemId);
    const int step = query.step();
    if (step == SQLITE_ROW) {
      found.emplace(itemId, copyOfRow(query));
    } else if (step != SQLITE_DONE) {
      fail(step);
      // A step error drops the partial results: the caller gets an empty map with m_failure set.
      return {};
    }
    query.reset();
  }
  return found;
}

std::optional<ItemCopy> CopyHistory::lastCopy(const Text& itemId) {
  std::unordered_map<Text, ItemCopy> found = lastCopies({itemId});
  if (found.empty()) return std::nullopt;
  return std::move(found.begin()->second);
}

std::vector<ItemCopy> CopyHistory::copiesOf(const Text& itemId) {
  std::vector<ItemCopy> copies;
  if (m_db == nullptr) return copies;
  Statement query(m_db, kCopyColumns);
  if (!query.prepared()) {
    fail(query.code());
    return copies;
  }
  query.bind(1, itemId);
  int step = SQLITE_ROW;
  while ((step = query.step()) == SQLITE_ROW) copies.push_back(copyOfRow(query));
  if (step != SQLITE_DONE) fail(step);
  return copies;
}

std::vector<SourceSummary> CopyHistory::sources() {
  std::vector<SourceSummary> summaries;
  if (m_db == nullptr) return summaries;
  // Per source, items counts each id once across its runs and copies counts its runs; runs with no
  // copies drop out through the inner join.
  Statement query(m_db,
                  "SELECT r.source, COUNT(DISTINCT c.item_id), COUNT(DISTINCT r.id), MAX(r.copied_at) "
                  "FROM runs r JOIN copies c ON c.run = r.id GROUP BY r.source ORDER BY MAX(r.copied_at) DESC");
  if (!query.prepared()) {
    fail(query.code());
    return summaries;
  }
  int step = SQLITE_ROW;
  while ((step = query.step()) == SQLITE_ROW) {
    summaries.push_back({.source = utf8ToGbk(query.text(0)),
                         .items = static_cast<int>(query.integer(1)),
                         .copies = static_cast<int>(query.integer(2)),
                         .lastCopiedAt = query.integer(3)});
  }
  if (step != SQLITE_DONE) fail(step);
  return summaries;
}

bool CopyHistory::record(const Text& source, const Text& savePath, std::int64_t copiedAt,
                         const std::vector<CopiedItem>& items) {
  if (m_db == nullptr) return false;
  // An empty list records nothing, not even a runs row, and counts as success.
  if (items.empty()) return true;
  Transaction transaction(m_db);
  // IMMEDIATE takes the write lock before any insert, so two runs recording at once take turns at
  // the BEGIN.
  if (const int code = transaction.begin("BEGIN IMMEDIATE"); code != SQLITE_OK) return fail(code);
  Statement run(m_db, "INSERT INTO runs (source, save_path, copied_at) VALUES (?1, ?2, ?3)");
  if (!run.prepared()) return fail(run.code());
  run.bind(1, gbkToUtf8(source));
  run.bind(2, gbkToUtf8(savePath));
  run.bind(3, copiedAt);
  if (const int step = run.step(); step != SQLITE_DONE) return fail(step);
  const std::int64_t runId = sqlite3_last_insert_rowid(m_db);
  // A CSV that lists an item twice keeps its last row, as the import would.
  Statement copy(m_db, "INSERT OR REPLACE INTO copies (run, item_id, modified, digest) VALUES (?1, ?2, ?3, ?4)");
  if (!copy.prepared()) return fail(copy.code());
  for (const CopiedItem& item : items) {
    copy.bind(1, runId);
    copy.bind(2, item.itemId);
    copy.bind(3, item.modified);
    copy.bind(4, item.digest);
    if (const int step = copy.step(); step != SQLITE_DONE) return fail(step);
    copy.reset();
  }
  // Until this commit succeeds, the Transaction's destructor rolls back the run row and every copy
  // with it.
  if (const int code = transaction.commit(); code != SQLITE_OK) return fail(code);
  return true;
}

Text copyHistoryPath(const Text& optionsFolder) { return joinPath(optionsFolder, "history.db"); }

}  // namespace mirabex
