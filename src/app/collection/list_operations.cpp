/*
 * Carries out the user's commands on the shared ItemList from the GUI thread: import, export,
 * clear, deletions, clipboard copies, opening an item's page, and the spreadsheet export. After an
 * operation changes the list, its new size goes out through countChanged. The constructor builds
 * the pop-up menu, points the model's tooltips at the copy history of the options folder, and
 * shows the menu on a right-click in the view. Deletions first drain the model's pending changes
 * so view positions match the list, then remove from the highest position down. The spreadsheet
 * write works on a copy of the rows on its own thread, and m_spreadsheetBusy lets only one run at
 * a time.
 */
#include "app/collection/list_operations.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/bridge/gbk_qstring.h"
#include "app/bridge/run_in_background.h"
#include "app/bridge/write_failure_reason.h"
#include "app/collection/item_list_model.h"
#include "app/seams/file_dialog.h"
#include "app/seams/message_box.h"
#include "collect/engine_context.h"
#include "history/copy_history.h"
#include "itemlist/item_list_file.h"
#include "itemlist/list_messages.h"
#include "itemlist/spreadsheet_file.h"
#include "toolkit/file_system.h"

namespace mirabex::app {
namespace {

// The same filter and suffix serve both the open and the save dialog, so import and export handle
// one kind of file.
QString listFileFilter() { return QStringLiteral("宝贝列表文件(*.txt)"); }
QString listFileSuffix() { return QStringLiteral(".txt"); }
QString warningTitle() { return QStringLiteral("提示"); }
// The GUI thread reads the history; a run recording into it holds it for a moment only.
constexpr std::chrono::milliseconds kHistoryWait{500};

}  // namespace

// m_historyPath is built from m_runDirectory in this list, which works only because m_runDirectory
// is declared before it in the class.
ListOperations::ListOperations(ItemList& list, Text runDirectory, ItemListModel& model, QTableView* view,
                               QWidget* dialogParent)
    : QObject(view),
      m_list(list),
      m_runDirectory(std::move(runDirectory)),
      m_historyPath(copyHistoryPath(defaultOptionsFolder(m_runDirectory))),
      m_model(model),
      m_view(view),
      m_dialogParent(dialogParent),
      m_menu(new QMenu(view)) {
  m_menu->setObjectName(QStringLiteral("列表菜单"));
  m_menu->addAction(QStringLiteral("导出宝贝列表"), this, &ListOperations::exportList);
  m_menu->addAction(QStringLiteral("用IE打开宝贝链接"), this, &ListOperations::openItemPage);
  m_menu->addAction(QStringLiteral("用EXCEL打开宝贝列表"), this, &ListOperations::openInSpreadsheet);
  m_menu->addSeparator();
  m_menu->addAction(QStringLiteral("复制宝贝地址"), this, &ListOperations::copyItemAddress);
  m_menu->addAction(QStringLiteral("复制宝贝名称"), this, &ListOperations::copyItemName);
  m_menu->addAction(QStringLiteral("删除选中宝贝"), this, &ListOperations::deleteSelected);
  m_menu->addSeparator();
  m_menu->addAction(QStringLiteral("删除已复制过的宝贝"), this, &ListOperations::deleteCopiedBefore);
  // Tooltips read the same history file that deleteCopiedBefore uses.
  m_model.setCopyHistory(m_historyPath);
  m_view->setContextMenuPolicy(Qt::CustomContextMenu);
  // The position arrives in viewport coordinates, which showMenu maps to the screen.
  connect(m_view, &QWidget::customContextMenuRequested, this, &ListOperations::showMenu);
}

ListOperations::~ListOperations() {
  // Waits for an unfinished spreadsheet write, whose callback refers to this object.
  if (m_spreadsheetThread.joinable()) m_spreadsheetThread.join();
}

void ListOperations::refreshCount() { emit countChanged(m_list.count()); }

void ListOperations::importList() {
  const QString path = FileDialog::openFileName(m_dialogParent, listFileFilter(), listFileSuffix());
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  std::vector<Text> repeatedIds;
  // A negative count means the file was not read; item ids the file lists twice come back in
  // repeatedIds.
  if (importItemListFile(toGbk(path), m_list, &repeatedIds) < 0) {
    QFile file(path);
    // If the file opens now, the failure lay in its content, so a generic reason is shown;
    // otherwise the system's error text is.
    const QString reason = file.open(QIODevice::ReadOnly) ? QStringLiteral("读取失败") : file.errorString();
    MessageBox::warning(m_dialogParent, warningTitle(),
                        QStringLiteral("无法读取宝贝列表文件：%1\n原因：%2").arg(path, reason));
    return;
  }
  // The skipped duplicates are logged only once setLog has supplied a log, each with a timestamp
  // from m_clock.
  if (m_log != nullptr) {
    for (const Text& itemId : repeatedIds) {
      m_log->appendLogLine(operationLogLine(m_clock->localNow(), alreadyListedMessage(itemId)));
    }
  }
  refreshCount();
  MessageBox::information(m_dialogParent, QStringLiteral("温馨提示："), QStringLiteral("已经成功导入宝贝列表！"));
}

void ListOperations::exportList() {
  // An empty list opens no dialog.
  if (m_list.count() == 0) return;
  const QString path = FileDialog::saveFileName(m_dialogParent, listFileFilter(), listFileSuffix());
  if (path.isEmpty()) return;
  switch (exportItemListFile(toGbk(path), m_list)) {
    case ItemListExportOutcome::Written:
      MessageBox::information(m_dialogParent, QStringLiteral("信息："), QStringLiteral("宝贝列表已经成功导出！"));
      break;
    case ItemListExportOutcome::WriteFailed:
      MessageBox::warning(
          m_dialogParent, warningTitle(),
          QStringLiteral("无法写入宝贝列表文件：%1\n原因：%2").arg(path, fileWriteFailureReason(path)));
      break;
    case ItemListExportOutcome::EmptyList:  // emptied by a crawl's neighbour meanwhile: nothing to say
      break;
  }
}

void ListOperations::clearList() {
  m_list.clear();
  // The size after a clear is known to be 0, so the list is not asked.
  emit countChanged(0);
}

// By position, highest first, so that each removal leaves the other selected positions where they
// are and exactly the selected rows go, also where titles repeat.
void ListOperations::deleteSelected() {
  m_model.drainPending();  // the selection refers to the rows as the view shows them
  std::vector<int> positions;
  // selectedRows gives one index per fully selected row; a selection of rows 2, 5 and 3 is removed
  // as 5, 3, 2.
  for (const QModelIndex& index : m_view->selectionModel()->selectedRows()) positions.push_back(index.row());
  std::sort(positions.begin(), positions.end(), std::greater<>());
  for (const int position : positions) m_list.remove(position);
  refreshCount();
}

QString ListOperations::currentCell(int column) const {
  const QModelIndex current = m_view->currentIndex();
  return current.isValid() ? m_model.cellText(current.row(), column) : QString();
}

void ListOperations::copyItemAddress() {
  // With no current row, the clipboard keeps what it held.
  if (!m_view->currentIndex().isValid()) return;
  QGuiApplication::clipboard()->setText(currentCell(kItemUrlColumn));
}

void ListOperations::copyItemName() {
  if (!m_view->currentIndex().isValid()) return;
  QGuiApplication::clipboard()->setText(currentCell(kTitleColumn));
}

void ListOperations::openItemPage() {
  const QString address = currentCell(kItemUrlColumn);
  if (address.isEmpty()) return;
  // fromUserInput also turns an address with no scheme into a URL.
  QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

void ListOperations::openInSpreadsheet() {
  // exchange sets the flag and returns its old value, so a request while a write runs stops here.
  if (m_spreadsheetBusy.exchange(true)) return;
  if (m_spreadsheetThread.joinable()) m_spreadsheetThread.join();  // already finished: its flag was cleared
  // Named by its content (Office Open XML), so the spreadsheet program opens it without a warning.
  const Text path = joinPath(m_runDirectory, "temp.xlsx");
  m_spreadsheetThread = runInBackground(
      this, [path, rows = m_list.rows()](std::stop_token) { return writeSpreadsheetFile(path, rows); },
      [this, path](const SpreadsheetWriteResult& result) {
        // The flag is cleared only here, once the write has ended, which allows the next request.
        m_spreadsheetBusy = false;
        if (result.written) {
          QDesktopServices::openUrl(QUrl::fromLocalFile(fromGbk(path)));
        } else {
          MessageBox::warning(
              m_dialogParent, warningTitle(),
              QStringLiteral("无法写入表格文件：%1\n原因：%2").arg(fromGbk(path), fromGbk(result.reason)));
        }
        emit spreadsheetDone(result.written);
      });
}

void ListOperations::deleteCopiedBefore() {
  // A snapshot of the rows; the positions removed below refer to it.
  const std::vector<ItemRow> rows = m_list.rows();
  if (rows.empty()) return;
  std::vector<Text> itemIds;
  itemIds.reserve(rows.size());
  for (const ItemRow& row : rows) itemIds.push_back(row.itemId);
  CopyHistory history;
  std::unordered_map<Text, ItemCopy> copied;
  if (history.open(m_historyPath, CopyHistory::Access::ReadOnly, kHistoryWait))
    copied = history.lastCopies(itemIds);
  // A failure recorded while opening or reading the history cancels the command before any row is
  // removed.
  if (history.failure()) {
    MessageBox::warning(m_dialogParent, warningTitle(),
                        QStringLiteral("无法读取复制记录：%1\n%2")
                            .arg(fromGbk(m_historyPath), QString::fromUtf8(history.failure().detail)));
    return;
  }
  m_model.drainPending();
  // Highest position first; rows appended meanwhile by a crawl come after these and stay where they are.
  int removed = 0;
  // Counts down from size-1 to 0 without unsigned wrap-around; a size of 3 gives 2, 1, 0.
  for (std::size_t position = rows.size(); position-- > 0;) {
    // copied holds only the ids found in the history, so a count of 0 means the item was never
    // copied.
    if (copied.count(rows[position].itemId) == 0) continue;
    m_list.remove(static_cast<int>(position));
    ++removed;
  }
  refreshCount();
  MessageBox::information(m_dialogParent, QStringLiteral("信息："),
                          removed == 0 ? QStringLiteral("列表中没有复制过的宝贝。")
                                       : QStringLiteral("已删除 %1 个已复制过的宝贝。").arg(removed));
}

void ListOperations::showMenu(const QPoint& position) { m_menu->popup(m_view->viewport()->mapToGlobal(position)); }

}  // namespace mirabex::app
