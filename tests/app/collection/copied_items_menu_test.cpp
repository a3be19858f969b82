// The list's menu entry that removes items copied before, and the row tooltip that says when and
// where an item was last copied, both read from the copy history beside the options.

#include <QMenu>
#include <QTableView>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/bridge/gbk_qstring.h"
#include "app/collection/item_list_model.h"
#include "app/collection/list_operations.h"
#include "app/seams/message_box.h"
#include "history/copy_history.h"

using namespace mirabex;
using namespace mirabex::app;

namespace {

// The title cell is always "title <id>", which the tooltip checks use as their expected prefix,
// and the id is repeated in the URL and the last cell.
ItemRow rowOf(const std::string& id) {
  return {"title " + id, "1.00", "http://item.taobao.com/item.htm?id=" + id, id};
}

}  // namespace

class CopiedItemsMenuTest : public QObject {
  Q_OBJECT

 private slots:
  // Each test starts from a fresh folder named with the process id, with the options subfolder the
  // history lives in, and with message boxes recorded and cleared so each test counts only its
  // own.
  void init() {
    m_folder = std::filesystem::temp_directory_path() / ("mirabex-copied-menu-" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder / "options");
    MessageBox::setRecording(true);
    MessageBox::clearShown();
  }
  void cleanup() { std::filesystem::remove_all(m_folder); }

  void menuKeepsItsEntriesAndRemovesCopiedItems() {
    CopyHistory history;
    // The history is written to the path derived from m_folder's options folder, the same folder
    // ListOperations is given below.
    QVERIFY(history.open(copyHistoryPath(m_folder.string() + "/options")));
    // Item 30000000002 is recorded in both runs, the second 604800 s (7 days) later, so its
    // tooltip must name the later save, week2.csv; 30000000004 is only in the second run.
    QVERIFY(history.record("s", "/home/seller/out/week1.csv", 1700000000, {{"30000000002", "m", "d"}}));
    QVERIFY(history.record("s", "/home/seller/out/week2.csv", 1700604800,
                           {{"30000000002", "m", "d"}, {"30000000004", "m", "d"}}));

    ItemList list;
    for (const char* id : {"30000000001", "30000000002", "30000000003", "30000000004"}) list.append(rowOf(id));
    QTableView view;
    ItemListModel model(list, &view);
    view.setModel(&model);
    ListOperations operations(list, m_folder.string(), model, &view, &view);
    // Appends reach the model only when pending changes are applied, so rows are read after
    // draining.
    model.drainPending();

    // The entries that were there keep their places and names; the new one comes last.
    QStringList texts;
    // Separators are skipped so that only the named entries and their order are compared.
    for (QAction* action : operations.listMenu()->actions()) {
      if (!action->isSeparator()) texts << action->text();
    }
    QCOMPARE(texts, QStringList({QStringLiteral("导出宝贝列表"), QStringLiteral("用IE打开宝贝链接"),
                                 QStringLiteral("用EXCEL打开宝贝列表"), QStringLiteral("复制宝贝地址"),
                                 QStringLiteral("复制宝贝名称"), QStringLiteral("删除选中宝贝"),
                                 QStringLiteral("删除已复制过的宝贝")}));

    // The tooltip of a copied item says when and where it was copied last; the others show the cell.
    const QString copiedTip = model.data(model.index(1, kTitleColumn), Qt::ToolTipRole).toString();
    // Row 1 holds 30000000002: its tooltip is the cell text, a newline, then the last copy time,
    // which is left unchecked, and the file it was saved to.
    QVERIFY2(copiedTip.startsWith(QStringLiteral("title 30000000002\n上次复制：")), qPrintable(copiedTip));
    QVERIFY2(copiedTip.endsWith(QStringLiteral("，保存到 /home/seller/out/week2.csv")), qPrintable(copiedTip));
    // Row 0 was never recorded, so its tooltip is just the title cell.
    QCOMPARE(model.data(model.index(0, kTitleColumn), Qt::ToolTipRole).toString(),
             QStringLiteral("title 30000000001"));

    // The last action is the new entry; it removes 30000000002 and 30000000004, keeps 30000000001
    // and 30000000003 in their order, and reports the count of 2 in one information box.
    operations.listMenu()->actions().constLast()->trigger();
    model.drainPending();
    QCOMPARE(list.count(), 2);
    QCOMPARE(fromGbk(list.cell(0, kItemIdColumn)), QStringLiteral("30000000001"));
    QCOMPARE(fromGbk(list.cell(1, kItemIdColumn)), QStringLiteral("30000000003"));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().constLast().title, QStringLiteral("信息："));
    QCOMPARE(MessageBox::shown().constLast().text, QStringLiteral("已删除 2 个已复制过的宝贝。"));

    // Run again with nothing copied left in the list, it removes nothing and shows a different
    // message.
    operations.deleteCopiedBefore();
    QCOMPARE(list.count(), 2);
    QCOMPARE(MessageBox::shown().constLast().text, QStringLiteral("列表中没有复制过的宝贝。"));
  }

  void aDamagedHistoryRemovesNothingAndSaysWhy() {
    // Filling history.db with 5000 'x' bytes makes it unreadable: nothing may be removed, one box
    // titled 提示 gives the reason, and the tooltip falls back to the plain cell text.
    std::ofstream(m_folder / "options" / "history.db", std::ios::binary) << std::string(5000, 'x');
    ItemList list;
    list.append(rowOf("30000000002"));
    QTableView view;
    ItemListModel model(list, &view);
    view.setModel(&model);
    ListOperations operations(list, m_folder.string(), model, &view, &view);
    operations.deleteCopiedBefore();
    QCOMPARE(list.count(), 1);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().constLast().title, QStringLiteral("提示"));
    QVERIFY(MessageBox::shown().constLast().text.startsWith(QStringLiteral("无法读取复制记录：")));
    model.drainPending();
    QCOMPARE(model.data(model.index(0, kTitleColumn), Qt::ToolTipRole).toString(),
             QStringLiteral("title 30000000002"));
  }

 private:
  // A per-process temporary folder whose options subfolder holds the copy history; removed after
  // every test.
  std::filesystem::path m_folder;
};

QTEST_MAIN(CopiedItemsMenuTest)
#include "copied_items_menu_test.moc"
