/*
 * Tests ItemList, a row store addressed by row and column. It keeps each non-empty item id once
 * and tells registered observers about appends, removals and clears. CountingObserver replays
 * those notices onto its own count and records a fault whenever a notice does not fit that count,
 * so the tests check that notices match the list's real changes in order. The thread tests run
 * appenders, a reader and a remover together, then compare the final counts, observer counts and
 * ids.
 */
#include "itemlist/item_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace mirabex {
namespace {

// The id is built from the title, so a reader can check that the title and id it sees came from
// the same row.
ItemRow rowNamed(const Text& title) { return ItemRow{title, "1.00", "http://i/" + title, title + "-id"}; }

// Replays the notices onto a row count of its own, so that a notice out of order or out of range shows.
class CountingObserver : public ItemListObserver {
 public:
  void rowsAppended(int first, int count) override {
    std::lock_guard lock(m_mutex);
    // An append must start exactly at the observer's current end and add at least one row;
    // anything else counts as a fault.
    if (first != m_count || count <= 0) {
      ++m_faults;
    }
    m_count += count;
    m_events.push_back("append " + std::to_string(first) + "+" + std::to_string(count));
  }
  void rowRemoved(int index) override {
    std::lock_guard lock(m_mutex);
    // Checked against the count before the removal, which must then drop by one.
    if (index < 0 || index >= m_count) {
      ++m_faults;
    }
    --m_count;
    m_events.push_back("remove " + std::to_string(index));
  }
  void cleared() override {
    std::lock_guard lock(m_mutex);
    m_count = 0;
    m_events.push_back("clear");
  }

  int count() const {
    std::lock_guard lock(m_mutex);
    return m_count;
  }
  int faults() const {
    std::lock_guard lock(m_mutex);
    return m_faults;
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

 private:
  // Mutable so the const getters can lock; notices arrive from several threads in the concurrent
  // tests.
  mutable std::mutex m_mutex;
  int m_count = 0;
  int m_faults = 0;
  std::vector<std::string> m_events;
};

TEST(ItemList, CellsByColumnIndex) {
  ItemList list;
  // append returns the new row's index.
  EXPECT_EQ(list.append(ItemRow{"title", "12.50", "http://item/1", "1001"}), 0);
  EXPECT_EQ(list.append(ItemRow{"second", "", "", "1002"}), 1);
  EXPECT_EQ(list.count(), 2);

  // Column order is title, price, address, id, as walked by the kItemColumnCount loop.
  const char* const expected[] = {"title", "12.50", "http://item/1", "1001"};
  for (int column = 0; column < kItemColumnCount; ++column) {
    EXPECT_EQ(list.cell(0, column), expected[column]) << column;
  }
  EXPECT_EQ(list.cell(1, kPriceColumn), "");
  EXPECT_EQ(list.row(1), (ItemRow{"second", "", "", "1002"}));
}

TEST(ItemList, MissingRowsAndColumnsReadEmpty) {
  ItemList list;
  list.append(rowNamed("a"));
  // Negative and past-the-end rows and columns all read as an empty cell.
  for (const auto& [row, column] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, kItemColumnCount}}) {
    EXPECT_EQ(list.cell(row, column), "") << row << "," << column;
  }
  // An out-of-range row reads as a default ItemRow, and removing one returns false and leaves the
  // count alone.
  EXPECT_EQ(list.row(5), ItemRow{});
  EXPECT_FALSE(list.remove(1));
  EXPECT_FALSE(list.remove(-1));
  EXPECT_EQ(list.count(), 1);
}

TEST(ItemList, RemoveShiftsLaterRows) {
  ItemList list;
  list.appendRows({rowNamed("a"), rowNamed("b"), rowNamed("c")});
  // Removing index 1 shifts "c" down into it.
  EXPECT_TRUE(list.remove(1));
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.cell(1, kTitleColumn), "c");
  list.clear();
  EXPECT_EQ(list.count(), 0);
}

TEST(ItemList, RemoveFirstWithTitle) {
  // Two equal titles: the first from the top goes, whichever was meant. Letter case is ignored for
  // ASCII only: 罙 (C1 41) and 羇 (C1 61) differ only by a trail byte that looks like 'A'/'a'.
  ItemList list;
  list.appendRows({rowNamed("Shoe"), rowNamed("\xC1\x41"), rowNamed("shoe"), rowNamed("x")});

  // "SHOE" finds "Shoe" at index 0 because ASCII case is ignored. Titles are compared from the
  // top, so "shoe" is found later, at index 1.
  EXPECT_EQ(list.removeFirstWithTitle("SHOE"), 0);
  EXPECT_EQ(list.cell(0, kTitleColumn), "\xC1\x41");
  // Not found, even though only the trail byte differs by ASCII case; -1 means no row was removed.
  EXPECT_EQ(list.removeFirstWithTitle("\xC1\x61"), -1);
  EXPECT_EQ(list.removeFirstWithTitle("shoe"), 1);
  EXPECT_EQ(list.removeFirstWithTitle("shoe"), -1);
  EXPECT_EQ(list.count(), 2);
}

// Expected trace: append 0+1, then 1+2. The empty appendRows and remove(9) send nothing. After
// remove 0 the list is b, c, so removing "c" sends "remove 1". The failed title search sends
// nothing, then clear. Nothing is seen after removeObserver.
TEST(ItemList, NoticesFollowEveryChange) {
  ItemList list;
  CountingObserver observer;
  list.addObserver(&observer);

  list.append(rowNamed("a"));
  list.appendRows({rowNamed("b"), rowNamed("c")});
  list.appendRows({});
  list.remove(0);
  list.remove(9);
  list.removeFirstWithTitle("c");
  list.removeFirstWithTitle("nothing");
  list.clear();

  list.removeObserver(&observer);
  list.append(rowNamed("unseen"));

  EXPECT_EQ(observer.events(),
            (std::vector<std::string>{"append 0+1", "append 1+2", "remove 0", "remove 1", "clear"}));
  EXPECT_EQ(observer.faults(), 0);
}

// An observer that reads the list from inside a notice, as a view model does.
class ReadingObserver : public ItemListObserver {
 public:
  // Holds a reference, so the list must outlive the observer's use of it.
  explicit ReadingObserver(const ItemList& list) : m_list(list) {}
  void rowsAppended(int first, int) override { m_lastTitle = m_list.cell(first, kTitleColumn); }
  void rowRemoved(int) override {}
  void cleared() override {}
  Text m_lastTitle;

 private:
  const ItemList& m_list;
};

TEST(ItemList, ObserverMayReadDuringNotice) {
  ItemList list;
  ReadingObserver observer(list);
  list.addObserver(&observer);
  list.append(rowNamed("seen"));
  EXPECT_EQ(observer.m_lastTitle, "seen");
  list.removeObserver(&observer);
}

// The list holds each item id once, whichever way a row comes in; a row that went may come back.
TEST(ItemList, EachItemIdOnce) {
  ItemList list;
  EXPECT_EQ(list.append({"a", "", "", "1"}), 0);
  // Same id, different title: rejected with -1.
  EXPECT_EQ(list.append({"other title, same id", "2.00", "u", "1"}), -1);
  std::vector<Text> skipped;
  // Returns 1, the index of the first row taken. "b" is taken, "a again" and the in-batch repeat
  // "b again" are skipped, and "c" is taken, leaving three rows.
  EXPECT_EQ(
      list.appendRows({{"b", "", "", "2"}, {"a again", "", "", "1"}, {"b again", "", "", "2"}, {"c", "", "", "3"}},
                      &skipped),
      1);
  EXPECT_EQ(skipped, (std::vector<Text>{"1", "2"}));
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(list.row(0).title, "a");

  // Rows without an id are not taken for copies of each other.
  EXPECT_EQ(list.append({"no id", "", "", ""}), 3);
  EXPECT_EQ(list.append({"no id", "", "", ""}), 4);

  // Removing a row frees its id: with five rows, removing "b" leaves four, so "b back" lands at
  // index 4.
  ASSERT_TRUE(list.remove(1));
  EXPECT_EQ(list.append({"b back", "", "", "2"}), 4);
  ASSERT_EQ(list.removeFirstWithTitle("A"), 0);
  EXPECT_EQ(list.append({"a back", "", "", "1"}), 4);
  // clear forgets every id, so "c back" is taken again at index 0.
  list.clear();
  EXPECT_EQ(list.append({"c back", "", "", "3"}), 0);
}

// Five crawler threads that meet the same items add each of them once.
TEST(ItemList, ThreadsAppendingTheSameIdsAddEachOnce) {
  constexpr int kIds = 500;
  ItemList list;
  CountingObserver observer;
  list.addObserver(&observer);
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 5; ++t) {
    threads.emplace_back([&list, &taken, t] {
      for (int i = 0; i < kIds; ++i) {
        // Because 7 and 500 share no factor, (i * 7) % 500 visits each id once per thread; t * 13
        // only changes where each thread starts.
        const ItemRow row{"t", "", "", std::to_string((i * 7 + t * 13) % kIds)};
        // One call in four goes through appendRows, so both append paths must share the same id
        // check.
        if (i % 4 == 0) {
          std::vector<Text> skipped;
          list.appendRows({row}, &skipped);
          taken += skipped.empty() ? 1 : 0;
        } else {
          taken += list.append(row) >= 0 ? 1 : 0;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  list.removeObserver(&observer);
  std::set<Text> ids;
  for (const ItemRow& row : list.rows()) ids.insert(row.itemId);
  EXPECT_EQ(list.count(), kIds);
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kIds));
  EXPECT_EQ(observer.count(), kIds);
  EXPECT_EQ(observer.faults(), 0);
  EXPECT_EQ(taken.load(), kIds);
}

// Four writers, one reader and one remover run at once; at the end the list, the observer's
// replayed count and the arithmetic must agree.
TEST(ItemList, ManyThreadsAppendReadAndRemove) {
  constexpr int kWriters = 4;
  constexpr int kRowsPerWriter = 300;
  constexpr int kRemovals = 200;

  ItemList list;
  CountingObserver observer;
  list.addObserver(&observer);

  std::atomic<bool> done{false};
  std::atomic<int> tornRows{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&list, w] {
      for (int i = 0; i < kRowsPerWriter; ++i) {
        const Text name = std::to_string(w) + "-" + std::to_string(i);
        if (i % 3 == 0) {
          list.appendRows({rowNamed(name + "a"), rowNamed(name + "b")});
        } else {
          list.append(rowNamed(name));
        }
      }
    });
  }
  // Rows are copied whole: a reader never sees a row with cells from two different rows.
  threads.emplace_back([&] {
    while (!done.load()) {
      const int count = list.count();
      const ItemRow row = list.row(count > 0 ? count - 1 : 0);
      if (!row.title.empty() && row.itemId != row.title + "-id") {
        ++tornRows;
      }
      list.cell(count / 2, kItemUrlColumn);
    }
  });
  // Retries until 200 removals succeed, yielding while the list is momentarily empty.
  threads.emplace_back([&] {
    int removed = 0;
    while (removed < kRemovals) {
      if (list.remove(0)) {
        ++removed;
      } else {
        std::this_thread::yield();
      }
    }
  });

  // Writers and the remover are joined before the reader is stopped, so the reader runs through
  // every change.
  for (int i = 0; i < kWriters; ++i) {
    threads[static_cast<std::size_t>(i)].join();
  }
  threads.back().join();
  done = true;
  threads[kWriters].join();

  // Each writer makes 300 calls, and i % 3 == 0 holds for 100 of them, which add two rows each:
  // 400 rows per writer, 1600 in all, and 1400 after 200 removals.
  const int appended = kWriters * (kRowsPerWriter + (kRowsPerWriter + 2) / 3);
  EXPECT_EQ(list.count(), appended - kRemovals);
  EXPECT_EQ(observer.count(), list.count());
  EXPECT_EQ(observer.faults(), 0);
  EXPECT_EQ(tornRows.load(), 0);

  // Titles are unique, so no row was stored twice.
  std::set<Text> titles;
  for (const ItemRow& row : list.rows()) {
    EXPECT_TRUE(titles.insert(row.title).second) << row.title;
  }
  list.removeObserver(&observer);
}

}  // namespace
}  // namespace mirabex
