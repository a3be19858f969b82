// The list model following an ItemList that crawler threads append to while the GUI thread deletes.

#include <QAbstractItemModelTester>
#include <QTest>

#include <string>
#include <thread>
#include <vector>

#include "app/bridge/gbk_qstring.h"
#include "app/collection/item_list_model.h"

using namespace mirabex;
using namespace mirabex::app;

namespace {

ItemRow rowOf(int thread, int index) {
  const std::string tag = std::to_string(thread) + "-" + std::to_string(index);
  return {"t" + tag, "p" + tag, "u" + tag, "i" + tag};
}

// The model's rows must be the list's rows, cell for cell and in order.
void compareWithList(const ItemListModel& model, const ItemList& list) {
  const std::vector<ItemRow> rows = list.rows();
  QCOMPARE(model.rowCount(), static_cast<int>(rows.size()));
  for (int row = 0; row < model.rowCount(); ++row) {
    const ItemRow& expected = rows[static_cast<std::size_t>(row)];
    const Text cells[] = {expected.title, expected.price, expected.itemUrl, expected.itemId};
    for (int column = 0; column < kItemColumnCount; ++column) {
      QCOMPARE(model.data(model.index(row, column), Qt::DisplayRole).toString(), fromGbk(cells[column]));
    }
  }
}

}  // namespace

class ItemListModelTest : public QObject {
  Q_OBJECT

 private slots:
  void headersAndExistingRows();
  void changesOnTheGuiThreadArriveInOrder();
  void fiveAppendersWhileTheGuiThreadDeletes();
};

void ItemListModelTest::headersAndExistingRows() {
  ItemList list;
  list.append({"\xB1\xA6\xB1\xB4", "1", "u", "7"});  // 宝贝 in GBK
  ItemListModel model(list, nullptr);
  QStringList headers;
  for (int column = 0; column < model.columnCount(); ++column) {
    headers << model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
  }
  QCOMPARE(headers, QStringList({QStringLiteral("名称"), QStringLiteral("价格"), QStringLiteral("宝贝地址"),
                                 QStringLiteral("ID")}));
  QCOMPARE(model.cellText(0, 0), QStringLiteral("宝贝"));
}

// Removals, clears and appends made on the GUI thread before any event is processed must replay in
// the order they were made, or the model would drop the wrong row.
void ItemListModelTest::changesOnTheGuiThreadArriveInOrder() {
  ItemList list;
  ItemListModel model(list, nullptr);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  list.appendRows({rowOf(0, 0), rowOf(0, 1), rowOf(0, 2)});
  list.remove(0);
  list.append(rowOf(0, 3));
  list.remove(1);
  QCOMPARE(model.rowCount(), 0);  // nothing reaches the model outside the event loop
  QTRY_COMPARE(model.rowCount(), 2);
  compareWithList(model, list);

  list.append(rowOf(0, 4));
  list.clear();
  list.append(rowOf(0, 5));
  QTRY_COMPARE(model.rowCount(), 1);
  compareWithList(model, list);
}

void ItemListModelTest::fiveAppendersWhileTheGuiThreadDeletes() {
  constexpr int kThreads = 5;
  constexpr int kRowsEach = 600;  // the tester walks every row after each change
  ItemList list;
  ItemListModel model(list, nullptr);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

  std::vector<std::jthread> appenders;
  for (int thread = 1; thread <= kThreads; ++thread) {
    appenders.emplace_back([&list, thread] {
      for (int index = 0; index < kRowsEach; ++index) {
        if (index % 10 == 0) {
          list.appendRows({rowOf(thread, index), rowOf(thread, index + 1)});
          ++index;
        } else {
          list.append(rowOf(thread, index));
        }
      }
    });
  }
  int deleted = 0;
  while (deleted < 100) {
    QCoreApplication::processEvents();
    // Delete what the view shows, as the "删除" button does.
    if (model.rowCount() > 0 && list.remove(model.rowCount() / 2)) ++deleted;
  }
  appenders.clear();
  QTRY_COMPARE(model.rowCount(), kThreads * kRowsEach - deleted);
  compareWithList(model, list);
}

QTEST_MAIN(ItemListModelTest)
#include "item_list_model_test.moc"
