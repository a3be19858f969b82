/*
 * Keeps a GUI-thread copy of an ItemList's rows as display strings and replays the list's change
 * notices onto it. The observer callbacks (rowsAppended, rowRemoved, cleared) may be called on any
 * thread. Each one packages its change, with appended rows already turned into text, and posts it
 * to m_pending. drainSome runs on the GUI thread: it moves posted changes into m_backlog, then
 * applies them in order. Runs of appends become one insertBatch, and a queued drain stops after
 * kRowsPerDrain rows. Tooltips also read the copy history file on demand.
 */
#include "app/collection/item_list_model.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <utility>

#include <QDateTime>

#include "app/bridge/gbk_qstring.h"
#include "history/copy_history.h"

namespace mirabex::app {
namespace {

// The array position is the column index that data() and cellText() read, so this order must agree
// with kTitleColumn, kPriceColumn, kItemUrlColumn and kItemIdColumn.
ItemListModel::RowTexts rowTextsOf(const ItemRow& row) {
  return {fromGbk(row.title), fromGbk(row.price), fromGbk(row.itemUrl), fromGbk(row.itemId)};
}

}  // namespace

ItemListModel::ItemListModel(ItemList& list, QObject* parent)
    : QAbstractTableModel(parent),
      m_list(list),
      m_pending(this, kDrainPause, [this](bool queued) { return drainSome(queued); }) {
  for (const ItemRow& row : list.rows()) m_rows.push_back(rowTextsOf(row));
  // Registered only after the copy, so the first notice concerns rows beyond those copied; a
  // change made between the two would be lost.
  m_list.addObserver(this);
}

// Unregistering keeps the list from calling into a destroyed model.
ItemListModel::~ItemListModel() { m_list.removeObserver(this); }

int ItemListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ItemListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kItemColumnCount; }

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
  // The model is flat: invalid indexes and any with a parent yield an empty QVariant.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const QString& text = m_rows[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
  if (role == Qt::ToolTipRole) {
    // A tooltip gains a second line, under the cell text, only when the copy history knows the
    // row's item.
    if (const QString copied = lastCopyText(index.row()); !copied.isEmpty())
      return text + QLatin1Char('\n') + copied;
  }
  return text;
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  switch (section) {
    case kTitleColumn:
      return QStringLiteral("名称");
    case kPriceColumn:
      return QStringLiteral("价格");
    case kItemUrlColumn:
      return QStringLiteral("宝贝地址");
    case kItemIdColumn:
      return QStringLiteral("ID");
    default:
      return {};
  }
}

QString ItemListModel::lastCopyText(int row) const {
  // With no history path set, or a row out of range, no file is read at all.
  if (m_historyPath.empty() || row < 0 || row >= rowCount()) return {};
  // Read when a tooltip is shown, never held: the file is shared with runs that record into it.
  CopyHistory history;
  // Waits at most 200 ms for the file; if it cannot be opened, the tooltip is just the cell text.
  if (!history.open(m_historyPath, CopyHistory::Access::ReadOnly, std::chrono::milliseconds(200))) return {};
  const std::optional<ItemCopy> copy =
      history.lastCopy(toGbk(m_rows[static_cast<std::size_t>(row)][kItemIdColumn]));
  if (!copy) return {};
  // copiedAt is seconds since the epoch, shown as local time to the minute.
  return QStringLiteral("上次复制：%1，保存到 %2")
      .arg(QDateTime::fromSecsSinceEpoch(copy->copiedAt).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
           fromGbk(copy->savePath));
}

QString ItemListModel::cellText(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= kItemColumnCount) return {};
  return m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// The list holds its change lock across a change and its notices, so the rows read here are
// exactly the ones just appended.
void ItemListModel::rowsAppended(int first, int count) {
  // The appended rows are turned into text here, on the notifying thread, so the GUI thread never
  // reads m_list to apply an append.
  Change change{Change::Kind::Append, first, {}};
  change.rows.reserve(static_cast<std::size_t>(count));
  for (int row = first; row < first + count; ++row) change.rows.push_back(rowTextsOf(m_list.row(row)));
  post(std::move(change));
}

void ItemListModel::rowRemoved(int index) { post({Change::Kind::Remove, index, {}}); }

void ItemListModel::cleared() { post({Change::Kind::Clear, 0, {}}); }

void ItemListModel::post(Change change) {
  m_pending.post([&change](std::vector<Change>& pending) {
    // Whatever waits before a clear would be thrown away by it.
    if (change.kind == Change::Kind::Clear) pending.clear();
    // A Clear is still queued after discarding the rest, because rows already in the model must go
    // too; for example, pending [Append, Remove] followed by Clear becomes [Clear].
    pending.push_back(std::move(change));
  });
}

void ItemListModel::drainPending() { m_pending.drainAll(); }

bool ItemListModel::drainSome(bool queued) {
  // Only a queued drain is bounded; drainPending passes false and applies everything in one go.
  int rowBudget = queued ? kRowsPerDrain : std::numeric_limits<int>::max();
  const bool tookPending = m_pending.take(queued, [this](std::vector<Change>& pending) {
    for (Change& change : pending) {
      // A Clear also discards backlog changes that were taken earlier but not yet applied.
      if (change.kind == Change::Kind::Clear) m_backlog.clear();
      m_backlog.push_back(std::move(change));
    }
    pending.clear();
    // From here on a new notice posts a drain of its own; one still left here reposts itself.
    return false;
  });
  std::vector<RowTexts> batch;
  while (!m_backlog.empty() && rowBudget > 0) {
    Change& change = m_backlog.front();
    if (change.kind == Change::Kind::Append) {
      // Takes only what the budget allows. For example, a 1200-row append with a budget of 500
      // takes 500 and stays at the front with taken 500; the next drains take 500, then 200.
      const std::size_t take = std::min(change.rows.size() - change.taken, static_cast<std::size_t>(rowBudget));
      for (std::size_t row = change.taken; row < change.taken + take; ++row)
        batch.push_back(std::move(change.rows[row]));
      change.taken += take;
      rowBudget -= static_cast<int>(take);
      if (change.taken == change.rows.size()) m_backlog.pop_front();
      continue;
    }
    // A removal or clear must see the earlier appends already in the model, since its position
    // refers to the list after them.
    insertBatch(batch);
    // Each removal or clear costs one unit, so a queue of removals alone also ends a drain after
    // 500.
    --rowBudget;
    if (change.kind == Change::Kind::Remove) {
      // A position outside the current rows is skipped rather than handed to beginRemoveRows.
      if (change.index >= 0 && change.index < rowCount()) {
        beginRemoveRows({}, change.index, change.index);
        m_rows.erase(m_rows.begin() + change.index);
        endRemoveRows();
      }
    } else if (!m_rows.empty()) {
      beginRemoveRows({}, 0, rowCount() - 1);
      m_rows.clear();
      endRemoveRows();
    }
    m_backlog.pop_front();
  }
  insertBatch(batch);
  // True asks for another drain: changes are left, or take did not hand over the pending list.
  return !m_backlog.empty() || !tookPending;
}

void ItemListModel::insertBatch(std::vector<RowTexts>& batch) {
  if (batch.empty()) return;
  const int first = static_cast<int>(m_rows.size());
  // New rows always go at the end; the batch is emptied so it can be reused after a removal.
  beginInsertRows({}, first, first + static_cast<int>(batch.size()) - 1);
  for (RowTexts& row : batch) m_rows.push_back(std::move(row));
  endInsertRows();
  batch.clear();
}

}  // namespace mirabex::app
