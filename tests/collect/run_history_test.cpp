/*
 * Checks the digest that copiedItemOf takes from a CSV row, and checks RunHistory, which compares
 * items against their last recorded copy. Rows are built from ItemRecord values with csvRow for
 * each layout, then parsed back into CopiedItem values holding an id, a modified time and a
 * 32-character digest. The history is driven through prepare, then record, unchanged, counts or
 * skips. A first RunHistory with no filter fills the file, and later objects reopen it with
 * OnlyChanged or SkipCopied, so the order of construction matters. A file that is not a database
 * must give a warning from prepare and leave rows unfiltered.
 */
#include "collect/run_history.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "collect/csv_layout.h"
#include "support/scratch_folder.h"
#include "support/test_text.h"

namespace mirabex {
namespace {

using testing::gbk;
using testing::ScratchFolder;

// An item as the worker has it before its pictures are fetched: no picture column, the
// description pointing at the marketplace.
ItemRecord itemBeforePictures() {
  ItemRecord r;
  r.num_iid = "30000001001";
  r.title = gbk("沙盒宝贝1001号 韩版修身雪纺连衣裙");
  r.cid = "50010850";
  r.price = "128.00";
  r.num = "30";
  r.modified = "2013-04-25 07:42:46";
  r.skuProps = "128.00:5::1627207:28320;";
  // The description keeps doubled quotes and remote picture links, the form a row has before its
  // pictures are fetched.
  r.desc = gbk(
      "<p>实物拍摄,&nbsp;放心\"\"购买\"\"</p>\r\n<p><img src=\"http://img01.taobaocdn.com/imgextra/i2/1_d1.jpg\" "
      "/><table background=\"\"http://img02.taobaocdn.com/bg.gif\"\"></p>");
  return r;
}

// The same item as the CSV gets it: main pictures named by the time, description pictures local.
ItemRecord itemAfterPictures() {
  ItemRecord r = itemBeforePictures();
  // Only picture and desc differ from itemBeforePictures. The first test needs both versions to
  // give the same digest, so the picture column and the swapped picture links must stay out of it,
  // while other description text counts.
  r.picture = "0123456789abcdef0123456789abcdef:1:0:|;fedcba9876543210fedcba9876543210:2:0:|;";
  r.desc =
      gbk("<p>实物拍摄,&nbsp;放心\"\"购买\"\"</p>\r\n<p><img src=\"file:///home/seller/out/week50/沙盒宝贝1001号 "
          "韩版修身雪纺连衣裙/"
          "89abcdef0123456789abcdef01234567.jpg\" /><table "
          "background=\"\"file:///home/seller/out/week50/沙盒宝贝1001号 韩版修身雪纺连衣裙/aa.gif\"\"></p>");
  return r;
}

// Each digest test runs once for every layout given in the instantiation below.
class RowDigestTest : public ::testing::TestWithParam<CsvLayout> {};

TEST_P(RowDigestTest, TheRowBeforeItsPicturesAndTheRowWrittenAgree) {
  const CsvLayout layout = GetParam();
  const std::optional<CopiedItem> before =
      copiedItemOf(csvRow(itemBeforePictures(), layout, "detail.tmall.com"), layout);
  const std::optional<CopiedItem> after =
      copiedItemOf(csvRow(itemAfterPictures(), layout, "detail.tmall.com"), layout);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(before->itemId, "30000001001");
  EXPECT_EQ(before->modified, "2013-04-25 07:42:46");
  EXPECT_EQ(before->digest.size(), 32U);
  EXPECT_EQ(before->digest, after->digest);

  // What the seller would see change in the import changes the digest.
  const struct {
    const char* name;
    void (*change)(ItemRecord&);
    bool digestChanges;
  } changes[] = {
      {"title", [](ItemRecord& r) { r.title += gbk(" 第2版"); }, true},
      {"price", [](ItemRecord& r) { r.price = "129.00"; }, true},
      {"sku", [](ItemRecord& r) { r.skuProps = "128.00:4::1627207:28320;"; }, true},
      {"description text", [](ItemRecord& r) { r.desc += gbk("<p>第2次修改</p>"); }, true},
      {"nothing", [](ItemRecord&) {}, false},
  };
  // Each change starts from the after-pictures item and is compared with the before-pictures
  // digest, which the first assertions showed equals the after one; the "nothing" case checks that
  // an untouched item keeps it.
  for (const auto& c : changes) {
    ItemRecord changed = itemAfterPictures();
    c.change(changed);
    const std::optional<CopiedItem> item = copiedItemOf(csvRow(changed, layout, "detail.tmall.com"), layout);
    ASSERT_TRUE(item) << c.name;
    EXPECT_EQ(item->digest != before->digest, c.digestChanges) << c.name;
  }
}

TEST_P(RowDigestTest, ABodyIsReadRowByRowAndForeignLinesAreLeftOut) {
  const CsvLayout layout = GetParam();
  ItemRecord second = itemAfterPictures();
  second.num_iid = "30000001002";
  // Two rows with different ids. The trailing line is not a row of this layout and must be dropped
  // without stopping the rows before it.
  const Text body = csvRow(itemAfterPictures(), layout, "m") + csvRow(second, layout, "m");
  const std::vector<CopiedItem> items = copiedItemsOf(body + "not,a,row\r\n", layout);
  ASSERT_EQ(items.size(), 2U);
  EXPECT_EQ(items[0].itemId, "30000001001");
  EXPECT_EQ(items[1].itemId, "30000001002");
  // A short foreign line gives no item, and an empty body gives an empty list.
  EXPECT_FALSE(copiedItemOf("a,b\r\n", layout));
  EXPECT_TRUE(copiedItemsOf("", layout).empty());
}

// The instances are named Assistant4 and Assistant5, so a failure shows which layout broke.
INSTANTIATE_TEST_SUITE_P(Layouts, RowDigestTest, ::testing::Values(kCsvLayout4, kCsvLayout5),
                         [](const ::testing::TestParamInfo<CsvLayout>& layout) {
                           return layout.param == kCsvLayout4 ? std::string("Assistant4")
                                                              : std::string("Assistant5");
                         });

TEST(RunHistory, JudgesItemsAgainstTheirLastCopy) {
  ScratchFolder folder("mirabex-run-history");
  const Text path = folder.path() + "/history.db";
  const CsvLayout layout = kCsvLayout5;
  ItemRecord revised = itemBeforePictures();
  revised.num_iid = "30000001002";
  {
    // The first history records with no filter. The block closes it before the file is reopened
    // below.
    RunHistory first({.path = path, .filter = HistoryFilter::None, .source = gbk("店铺 shop1003.taobao.com")},
                     systemClock());
    EXPECT_EQ(first.prepare({"30000001001"}), "");
    // record stores both rows, 30000001001 and 30000001002, and returns empty text on success.
    EXPECT_EQ(
        first.record(csvRow(itemAfterPictures(), layout, "m") + csvRow(revised, layout, "m"), layout, "/a.csv"),
        "");
  }
  // The modified time changes only after recording, so 30000001002 now differs from its last copy.
  revised.modified = "2013-06-01 08:01:00";
  ItemRecord fresh = itemBeforePictures();
  fresh.num_iid = "30000001003";

  // With OnlyChanged, 001 matches its recorded digest, 002 does not, and 003 was never recorded.
  RunHistory changed({.path = path, .filter = HistoryFilter::OnlyChanged, .source = {}}, systemClock());
  EXPECT_EQ(changed.prepare({"30000001001", "30000001002", "30000001003"}), "");
  EXPECT_TRUE(changed.unchanged("30000001001", csvRow(itemBeforePictures(), layout, "m"), layout));
  EXPECT_FALSE(changed.unchanged("30000001002", csvRow(revised, layout, "m"), layout));
  EXPECT_FALSE(changed.unchanged("30000001003", csvRow(fresh, layout, "m"), layout));
  // The body holds only rows 002 and 003, counted as changed and new; the unchanged total still
  // comes out as 1.
  const HistoryCounts counts =
      changed.counts(csvRow(revised, layout, "m") + csvRow(fresh, layout, "m"), layout, 0, 1);
  EXPECT_EQ(counts.newRows, 1);
  EXPECT_EQ(counts.changedRows, 1);
  EXPECT_EQ(counts.unchangedRows, 1);
  EXPECT_EQ(historyCountLines(counts), std::vector<Text>{gbk("新宝贝 1，已变化 1，未变化 1")});

  // skips takes a 1-based position in the list given to prepare. Here position 1 is 003, never
  // recorded; positions 2 and 3 are 002 and 001, both recorded; position 4 lies past the list.
  RunHistory skipping({.path = path, .filter = HistoryFilter::SkipCopied, .source = {}}, systemClock());
  EXPECT_EQ(skipping.prepare({"30000001003", "30000001002", "30000001001"}), "");
  EXPECT_FALSE(skipping.skips(1));
  EXPECT_TRUE(skipping.skips(2));
  EXPECT_TRUE(skipping.skips(3));
  EXPECT_FALSE(skipping.skips(4));
}

TEST(RunHistory, AHistoryThatCannotBeUsedWarnsOnceAndFiltersNothing) {
  ScratchFolder folder("mirabex-run-history");
  const Text path = folder.path() + "/history.db";
  // 4096 bytes of 0x7f make a file that exists but is not a database.
  std::ofstream(folder.fsPath() / "history.db", std::ios::binary) << std::string(4096, '\x7f');
  RunHistory history({.path = path, .filter = HistoryFilter::SkipCopied, .source = {}}, systemClock());
  const Text warning = history.prepare({"30000001001"});
  EXPECT_EQ(warning, gbk("复制记录文件已损坏(file is not a database)：") + path +
                         gbk("，复制照常进行，本次不使用也不记录复制记录"));
  EXPECT_FALSE(history.skips(1));
  // With the history unusable, record writes nothing and still reports no error.
  EXPECT_EQ(history.record(csvRow(itemAfterPictures(), kCsvLayout5, "m"), kCsvLayout5, "/a.csv"), "");

  // Without a filter nothing is read; the first word comes from the record.
  RunHistory recordOnly({.path = path, .filter = HistoryFilter::None, .source = {}}, systemClock());
  EXPECT_EQ(recordOnly.prepare({"30000001001"}), "");
  EXPECT_NE(recordOnly.record(csvRow(itemAfterPictures(), kCsvLayout5, "m"), kCsvLayout5, "/a.csv"), "");
}

}  // namespace
}  // namespace mirabex
