/*
 * Keeps the list's rows in a vector, with a count per non-empty item id so a listed id is refused.
 * Every change takes m_changeMutex first and m_rowsMutex only for the edit itself. It then tells
 * the observers after m_rowsMutex is released but while m_changeMutex is still held. Notices
 * therefore go out in the order the changes were made, and observers can still read through count,
 * cell, row and rows, which take only m_rowsMutex.
 */
#include "itemlist/item_list.h"

#include <algorithm>
#include <utility>

namespace mirabex {

// The caller holds m_changeMutex. An observer that called addObserver or removeObserver from
// inside a notice would lock that non-recursive mutex again on the same thread.
template <typename Notify>
void ItemList::notifyAll(Notify notify) {
  for (ItemListObserver* observer : m_observers) {
    notify(*observer);
  }
}

// An empty id never counts as listed, so rows without an id are always accepted.
bool ItemList::isListedLocked(const Text& itemId) const { return !itemId.empty() && m_idCounts.contains(itemId); }

void ItemList::pushLocked(ItemRow row) {
  if (!row.itemId.empty()) ++m_idCounts[row.itemId];
  m_rows.push_back(std::move(row));
}

void ItemList::forgetIdLocked(const Text& itemId) {
  if (itemId.empty()) return;
  const auto found = m_idCounts.find(itemId);
  // The entry is erased once its count reaches zero, so contains() stays true only while some row
  // carries the id. An id that is not in the map is ignored.
  if (found != m_idCounts.end() && --found->second <= 0) m_idCounts.erase(found);
}

int ItemList::append(ItemRow row) {
  std::lock_guard change(m_changeMutex);
  int index = 0;
  {
    std::lock_guard lock(m_rowsMutex);
    // The test and the push happen under one hold of m_rowsMutex, so of two threads appending the
    // same id, one gets -1. A refused row sends no notice.
    if (isListedLocked(row.itemId)) return -1;
    index = static_cast<int>(m_rows.size());
    pushLocked(std::move(row));
  }
  // Observers are told only after m_rowsMutex is released, so one that calls cell() or row() here
  // does not block.
  notifyAll([index](ItemListObserver& observer) { observer.rowsAppended(index, 1); });
  return index;
}

int ItemList::appendRows(std::vector<ItemRow> rows, std::vector<Text>* skippedIds) {
  std::lock_guard change(m_changeMutex);
  int first = 0;
  int added = 0;
  {
    std::lock_guard lock(m_rowsMutex);
    first = static_cast<int>(m_rows.size());
    // Each pushed id is recorded before the next row is tested, so repeats inside `rows` are
    // caught too. For example, on an empty list, ids A, B, A add two rows, report the second A as
    // skipped, and return 0.
    for (ItemRow& row : rows) {
      if (isListedLocked(row.itemId)) {
        if (skippedIds != nullptr) skippedIds->push_back(row.itemId);
        continue;
      }
      pushLocked(std::move(row));
    }
    added = static_cast<int>(m_rows.size()) - first;
  }
  // When every row was skipped, no notice is sent, but the old count is still returned.
  if (added > 0) {
    notifyAll([first, added](ItemListObserver& observer) { observer.rowsAppended(first, added); });
  }
  return first;
}

bool ItemList::remove(int index) {
  std::lock_guard change(m_changeMutex);
  {
    std::lock_guard lock(m_rowsMutex);
    if (index < 0 || index >= static_cast<int>(m_rows.size())) {
      return false;
    }
    // The id is forgotten before the erase, while the row can still be read. Later rows shift down
    // by one.
    forgetIdLocked(m_rows[static_cast<std::size_t>(index)].itemId);
    m_rows.erase(m_rows.begin() + index);
  }
  notifyAll([index](ItemListObserver& observer) { observer.rowRemoved(index); });
  return true;
}

int ItemList::removeFirstWithTitle(const Text& title) {
  std::lock_guard change(m_changeMutex);
  int index = -1;
  {
    std::lock_guard lock(m_rowsMutex);
    const Text wanted = toLowerAscii(title);
    const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                    [&wanted](const ItemRow& row) { return toLowerAscii(row.title) == wanted; });
    if (found == m_rows.end()) {
      return -1;
    }
    // The index is taken before erase() invalidates `found`.
    index = static_cast<int>(found - m_rows.begin());
    forgetIdLocked(found->itemId);
    m_rows.erase(found);
  }
  notifyAll([index](ItemListObserver& observer) { observer.rowRemoved(index); });
  return index;
}

void ItemList::clear() {
  std::lock_guard change(m_changeMutex);
  {
    std::lock_guard lock(m_rowsMutex);
    m_rows.clear();
    m_idCounts.clear();
  }
  notifyAll([](ItemListObserver& observer) { observer.cleared(); });
}

int ItemList::count() const {
  std::lock_guard lock(m_rowsMutex);
  return static_cast<int>(m_rows.size());
}

Text ItemList::cell(int row, int column) const {
  std::lock_guard lock(m_rowsMutex);
  if (row < 0 || row >= static_cast<int>(m_rows.size())) {
    // A missing row reads the same as an empty cell.
    return {};
  }
  const ItemRow& item = m_rows[static_cast<std::size_t>(row)];
  switch (column) {
    case kTitleColumn:
      return item.title;
    case kPriceColumn:
      return item.price;
    case kItemUrlColumn:
      return item.itemUrl;
    case kItemIdColumn:
      return item.itemId;
    default:
      return {};
  }
}

ItemRow ItemList::row(int index) const {
  std::lock_guard lock(m_rowsMutex);
  if (index < 0 || index >= static_cast<int>(m_rows.size())) {
    return {};
  }
  return m_rows[static_cast<std::size_t>(index)];
}

std::vector<ItemRow> ItemList::rows() const {
  std::lock_guard lock(m_rowsMutex);
  return m_rows;
}

void ItemList::addObserver(ItemListObserver* observer) {
  if (observer == nullptr) {
    return;
  }
  std::lock_guard change(m_changeMutex);
  // A second registration of the same observer is ignored, so it hears each change once.
  if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end()) {
    m_observers.push_back(observer);
  }
}

void ItemList::removeObserver(ItemListObserver* observer) {
  std::lock_guard change(m_changeMutex);
  // Locking waits for any change whose notices are still going out.
  std::erase(m_observers, observer);
}

}  // namespace mirabex
