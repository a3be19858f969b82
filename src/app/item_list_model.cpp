/*
 * Mirrors an ItemList as a Qt table of converted row texts, kept in its own copy. The list's
 * observer callbacks may come from any thread; they package each change and queue it under a
 * mutex. The first change into an empty queue schedules drainPending on the model's thread, which
 * applies the changes in order with the begin and end notices that views need. Consecutive appends
 * merge into one insert, and a clear discards whatever waited before it.
 */
#include "app/item_list_model.h"

#include <utility>

#include "app/gbk_qstring.h"

namespace mirabex::app {
namespace {

ItemListModel::RowTexts rowTextsOf(const ItemRow& row) {
  return {fromGbk(row.title), fromGbk(row.price), fromGbk(row.itemUrl), fromGbk(row.itemId)};
}

}  // namespace

ItemListModel::ItemListModel(ItemList& list, QObject* parent) : QAbstractTableModel(parent), m_list(list) {
  // Rows already in the list are copied before the model registers as an observer, so later
  // notices carry only changes.
  for (const ItemRow& row : list.rows()) m_rows.append(rowTextsOf(row));
  m_list.addObserver(this);
}

ItemListModel::~ItemListModel() { m_list.removeObserver(this); }

int ItemListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ItemListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kItemColumnCount; }

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
  // Rejects indexes beyond the row copy or with a parent, since the table is flat.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  // Display and tool tip return the same full text, so a long title or address can be read on
  // hover.
  return m_rows.at(index.row())[static_cast<std::size_t>(index.column())];
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  switch (section) {
    case kTitleColumn: return QStringLiteral("名称");
    case kPriceColumn: return QStringLiteral("价格");
    case kItemUrlColumn: return QStringLiteral("宝贝地址");
    case kItemIdColumn: return QStringLiteral("ID");
    default: return {};
  }
}

QString ItemListModel::cellText(int row, int column) const {
  if (row < 0 || row >= m_rows.size() || column < 0 || column >= kItemColumnCount) return {};
  return m_rows.at(row)[static_cast<std::size_t>(column)];
}

// The list holds its change lock across a change and its notices, so the rows read here are
// exactly the ones just appended.
void ItemListModel::rowsAppended(int first, int count) {
  Change change{Change::Kind::Append, first, {}};
  change.rows.reserve(static_cast<std::size_t>(count));
  for (int row = first; row < first + count; ++row) change.rows.push_back(rowTextsOf(m_list.row(row)));
  post(std::move(change));
}

void ItemListModel::rowRemoved(int index) { post({Change::Kind::Remove, index, {}}); }

void ItemListModel::cleared() { post({Change::Kind::Clear, 0, {}}); }

void ItemListModel::post(Change change) {
  bool wasEmpty = false;
  {
    std::lock_guard lock(m_pendingMutex);
    // Whatever waits before a clear would be thrown away by it.
    if (change.kind == Change::Kind::Clear) m_pending.clear();
    wasEmpty = m_pending.empty();
    m_pending.push_back(std::move(change));
  }
  // Only the change that finds the queue empty schedules a drain; later ones join the batch that
  // drain will take.
  if (wasEmpty) QMetaObject::invokeMethod(this, &ItemListModel::drainPending, Qt::QueuedConnection);
}

void ItemListModel::drainPending() {
  std::vector<Change> changes;
  {
    std::lock_guard lock(m_pendingMutex);
    changes.swap(m_pending);
  }
  std::vector<RowTexts> batch;
  // Appends gather in batch, and a remove or clear first inserts what has gathered so the order
  // matches the list's. For example, Append 2, Remove 0, Append 1 gives an insert of two rows,
  // then the removal, then an insert of one row.
  for (Change& change : changes) {
    if (change.kind == Change::Kind::Append) {
      for (RowTexts& row : change.rows) batch.push_back(std::move(row));
      continue;
    }
    insertBatch(batch);
    if (change.kind == Change::Kind::Remove) {
      // A remove index outside the current copy is skipped rather than passed to beginRemoveRows.
      if (change.index < 0 || change.index >= m_rows.size()) continue;
      beginRemoveRows({}, change.index, change.index);
      m_rows.removeAt(change.index);
      endRemoveRows();
    } else if (!m_rows.isEmpty()) {
      beginRemoveRows({}, 0, static_cast<int>(m_rows.size()) - 1);
      m_rows.clear();
      endRemoveRows();
    }
  }
  insertBatch(batch);
}

void ItemListModel::insertBatch(std::vector<RowTexts>& batch) {
  if (batch.empty()) return;
  const int first = static_cast<int>(m_rows.size());
  beginInsertRows({}, first, first + static_cast<int>(batch.size()) - 1);
  m_rows.reserve(first + static_cast<qsizetype>(batch.size()));
  for (RowTexts& row : batch) m_rows.append(std::move(row));
  endInsertRows();
  batch.clear();
}

}  // namespace mirabex::app
