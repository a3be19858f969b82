#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <array>
#include <chrono>
#include <deque>
#include <utility>
#include <vector>

#include "app/bridge/gui_batch_queue.h"
#include "itemlist/item_list.h"

namespace mirabex::app {

// "超级列表框1" as a model over the engine's ItemList. The list may change on any thread; every
// change notice is queued to the GUI thread (also one raised there), so the model replays removals
// and appends in the order they were made. Appends from crawler threads gather into one batch and
// enter the view with one insert; a drain takes a bounded number of rows and leaves the rest to the
// next one, so a flood of rows never holds the GUI thread for long.
class ItemListModel : public QAbstractTableModel, private ItemListObserver {
  Q_OBJECT

 public:
  using RowTexts = std::array<QString, kItemColumnCount>;

  // Build it before other threads start changing `list`: it copies the rows present now.
  ItemListModel(ItemList& list, QObject* parent);
  ~ItemListModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The cell as the model shows it now; empty outside the rows.
  QString cellText(int row, int column) const;
  // Applies at once every change still waiting for the GUI thread.
  void drainPending();
  // The copy history that the rows' tooltips read (GBK path); none by default.
  void setCopyHistory(Text path) { m_historyPath = std::move(path); }
  // When and where the row's item was last copied, for its tooltip; empty when never.
  QString lastCopyText(int row) const;

  static constexpr int kRowsPerDrain = 500;
  static constexpr std::chrono::milliseconds kDrainPause{1};

 private:
  struct Change {
    enum class Kind { Append, Remove, Clear } kind;
    int index = 0;
    std::vector<RowTexts> rows;
    std::size_t taken = 0;  // rows already in the model
  };

  void rowsAppended(int first, int count) override;
  void rowRemoved(int index) override;
  void cleared() override;
  void post(Change change);
  // Applies changes, up to kRowsPerDrain rows when `queued`; true when some are left.
  bool drainSome(bool queued);
  void insertBatch(std::vector<RowTexts>& batch);

  ItemList& m_list;
  GuiBatchQueue<std::vector<Change>> m_pending;
  std::deque<Change> m_backlog;  // GUI thread only: taken from m_pending, not yet applied
  std::vector<RowTexts> m_rows;  // GUI thread only
  Text m_historyPath;
};

}  // namespace mirabex::app
