#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <atomic>
#include <thread>

#include "itemlist/item_list.h"
#include "toolkit/clock.h"
#include "toolkit/gbk_text.h"
#include "toolkit/operation_log.h"

class QMenu;
class QTableView;

namespace mirabex::app {

class ItemListModel;

// What the user does with the item list: import, export, clear, delete the selected rows, the pop-up
// menu "列表菜单" with copy, open and the spreadsheet. GUI thread only, apart from the spreadsheet
// write, which runs on a thread of its own from a copy of the rows.
class ListOperations : public QObject {
  Q_OBJECT

 public:
  // `runDirectory` (GBK) receives "temp.xlsx". The view shows `model`, which follows `list`.
  ListOperations(ItemList& list, Text runDirectory, ItemListModel& model, QTableView* view, QWidget* dialogParent);
  ~ListOperations() override;

  void importList();
  void exportList();
  void clearList();
  void deleteSelected();
  void copyItemAddress();
  void copyItemName();
  void openItemPage();
  // Writes "temp.xlsx" off the GUI thread, then asks the system to open it. A request while the
  // previous write still runs is ignored.
  void openInSpreadsheet();
  // Removes the rows of items the copy history holds (copied before, by this window or the command
  // line with the same options folder) and says how many went.
  void deleteCopiedBefore();
  bool spreadsheetBusy() const { return m_spreadsheetBusy.load(); }
  void refreshCount();
  // Where import says which rows it left out (an item id the file lists twice); none by default.
  void setLog(OperationLogSink* log, const Clock& clock) {
    m_log = log;
    m_clock = &clock;
  }

  QMenu* listMenu() const { return m_menu; }

 signals:
  // The spreadsheet write has ended (written or not); for tests and the status line.
  void spreadsheetDone(bool written);
  // The list's size after an operation of this class changed it, for the count label.
  void countChanged(int count);

 private:
  // The current row's cell, empty with no current row.
  QString currentCell(int column) const;
  void showMenu(const QPoint& position);

  ItemList& m_list;
  Text m_runDirectory;
  Text m_historyPath;  // the copy history of the options folder beside the program
  ItemListModel& m_model;
  QTableView* m_view;
  QWidget* m_dialogParent;
  QMenu* m_menu;
  OperationLogSink* m_log = nullptr;
  const Clock* m_clock = &systemClock();
  std::atomic<bool> m_spreadsheetBusy{false};
  std::jthread m_spreadsheetThread;  // joined before anything it reports to goes away
};

}  // namespace mirabex::app
