#include "collect/copy_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "collect/collection_controller.h"
#include "collect/csv_layout.h"
#include "collect/item_record.h"
#include "support/csv_reader.h"
#include "support/report_page.h"
#include "support/run_fixture.h"
#include "support/scratch_folder.h"
#include "support/test_text.h"
#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;
using testing::gbk;
using testing::readBytes;
using testing::writeBytes;

const std::string kJpegHead = "\xFF\xD8\xFF\xE0" + std::string(60, 'j');

// A row as a run writes it, with `pictures` as its main pictures.
ItemRecord itemWith(const std::string& id, const Text& title, const std::vector<std::string>& pictures) {
  ItemRecord record;
  record.num_iid = id;
  record.title = title;
  record.price = "98.00";
  record.num = "5";
  record.desc = gbk("<p>景德镇手工茶具，釉色温润</p>");
  record.props = "20000:3275069;";
  record.property_alias = ";";
  record.skuProps = "98.00:5::1627207:28341;";
  for (std::size_t i = 0; i < pictures.size(); ++i)
    record.picture += pictures[i] + ":1:" + std::to_string(i) + ":|;";
  return record;
}

// Every picture link names a file inside the picture folder.
void expectLinksInside(const fs::path& page, const fs::path& pictureFolder, const testing::ReportPage& read) {
  const fs::path folder = fs::weakly_canonical(pictureFolder);
  for (const std::string& link : read.pictureLinks) {
    const fs::path file = testing::linkedFile(page, link);
    ASSERT_FALSE(file.empty()) << link;
    EXPECT_TRUE(fs::is_regular_file(file)) << link;
    const fs::path canonical = fs::weakly_canonical(file);
    EXPECT_EQ(canonical.parent_path(), folder) << link;
  }
}

class CopyReportTest : public ::testing::Test {
 protected:
  // A save path whose name needs escaping in a link: a blank, "#" and Chinese.
  void SetUp() override {
    m_csv = m_folder.fsPath() / "商品 #1.csv";
    m_pictures = m_folder.fsPath() / "商品 #1";
    fs::create_directories(m_pictures);
    m_run.csvPath = utf8ToGbk(m_csv.string());
    m_run.pictureFolder = utf8ToGbk(m_pictures.string());
    m_run.mallHost = "detail.tmall.test";
  }

  void picture(const std::string& name, const std::string& bytes) {
    writeBytes(m_pictures / (name + ".tbi"), bytes);
  }

  // Keeps the CSV texts alive for the rows' views.
  CopyReportRow copiedRow(int row, const ItemRecord& record) {
    m_csvRows.push_back(csvRow(record, m_run.layout, m_run.mallHost));
    return {.row = row,
            .itemId = record.num_iid,
            .listTitle = record.title,
            .itemUrl = "https://item.taobao.test/item.htm?id=" + record.num_iid,
            .copied = true,
            .csvRow = {},
            .reason = {}};
  }

  testing::ReportPage writeAndRead(std::vector<CopyReportRow> rows) {
    std::size_t next = 0;
    for (CopyReportRow& row : rows) {
      if (row.copied) row.csvRow = m_csvRows[next++];
    }
    const Text path = writeCopyReport(m_run, rows);
    EXPECT_EQ(path, utf8ToGbk((m_folder.fsPath() / "商品 #1.html").string()));
    m_html = readBytes(fs::path(gbkToUtf8(path)));
    return testing::readReportPage(m_html);
  }

  testing::ScratchFolder m_folder;
  fs::path m_csv;
  fs::path m_pictures;
  CopyReportRun m_run;
  std::vector<Text> m_csvRows;
  std::string m_html;
};

// Titles, reasons and addresses come from other sellers' pages: whatever they hold is shown as text,
// and an address that is not a web page is not linked.
TEST_F(CopyReportTest, WhatTheItemsHoldIsShownAsText) {
  picture("A1", kJpegHead);
  const Text hostile = gbk("<script>alert(\"标题\")</script> & 'x' <b>粗</b>");
  ItemRecord record = itemWith("101", hostile, {"A1"});
  record.desc = gbk("<p onclick=\"x\">描述 &lt;script&gt; 文字</p>");
  std::vector<CopyReportRow> rows{copiedRow(1, record)};
  rows.push_back({.row = 2,
                  .itemId = "102\"><script>",
                  .listTitle = gbk("<img src=x onerror=alert(1)>失败的宝贝"),
                  .itemUrl = "javascript:alert(1)",
                  .copied = false,
                  .csvRow = {},
                  .reason = gbk("获取失败：<i>宝贝不存在</i> & 已下架")});

  const testing::ReportPage page = writeAndRead(rows);
  ASSERT_EQ(page.problem, "");
  ASSERT_EQ(page.cards.size(), 2u);
  EXPECT_EQ(page.cards[0].itemId, "101");
  EXPECT_EQ(page.cards[1].itemId, "102\"><script>");
  EXPECT_NE(page.cards[0].text.find("<script>alert(\"标题\")</script> & 'x' <b>粗</b>"), std::string::npos);
  EXPECT_NE(page.cards[1].text.find("<img src=x onerror=alert(1)>失败的宝贝"), std::string::npos);
  EXPECT_NE(page.cards[1].text.find("获取失败：<i>宝贝不存在</i> & 已下架"), std::string::npos);
  EXPECT_EQ(m_html.find("javascript:"), std::string::npos);
  EXPECT_NE(m_html.find("href=\"https://item.taobao.test/item.htm?id=101\""), std::string::npos);
  EXPECT_EQ(m_html.find("<script"), std::string::npos);
}

// One card per row in the CSV's order, failed rows in their place; the thumbnails are relative links
// to the files in the picture folder, never out of it.
TEST_F(CopyReportTest, CardsFollowTheRowsAndLinkOnlyIntoThePictureFolder) {
  picture("B1", kJpegHead);
  picture("B2", kJpegHead);
  picture("C1", "GIF89a" + std::string(30, 'g'));
  writeBytes(m_folder.fsPath() / "outside.tbi", kJpegHead);
  std::vector<CopyReportRow> rows{
      copiedRow(3, itemWith("201", gbk("第一个"), {"B1", "B2"})),
      {.row = 1,
       .itemId = "202",
       .listTitle = gbk("失败"),
       .itemUrl = {},
       .copied = false,
       .csvRow = {},
       .reason = {}},
      copiedRow(2, itemWith("203", gbk("第三个"), {"C1"})),
      // A picture column naming a file outside the folder, and one whose file is gone.
      copiedRow(4, itemWith("204", gbk("第四个"), {"../outside"})),
      copiedRow(5, itemWith("205", gbk("第五个"), {"GONE"})),
  };

  const testing::ReportPage page = writeAndRead(rows);
  ASSERT_EQ(page.problem, "");
  std::vector<std::string> ids;
  for (const testing::ReportCard& card : page.cards) ids.push_back(card.itemId);
  EXPECT_EQ(ids, (std::vector<std::string>{"201", "202", "203", "204", "205"}));
  EXPECT_EQ(page.cards[0].pictureLinks, std::vector<std::string>{"%E5%95%86%E5%93%81%20%231/B1.tbi"});
  EXPECT_EQ(page.cards[2].pictureLinks, std::vector<std::string>{"%E5%95%86%E5%93%81%20%231/C1.tbi"});
  EXPECT_TRUE(page.cards[1].pictureLinks.empty());
  EXPECT_TRUE(page.cards[3].pictureLinks.empty());
  EXPECT_TRUE(page.cards[4].pictureLinks.empty());
  EXPECT_EQ(page.pictureLinks.size(), 2u);
  expectLinksInside(m_folder.fsPath() / "商品 #1.html", m_pictures, page);
  EXPECT_NE(m_html.find("loading=\"lazy\""), std::string::npos);
  // The failed row links to its item on the mall host when the list gave no address.
  EXPECT_NE(m_html.find("href=\"http://detail.tmall.test/item.htm?id=202\""), std::string::npos);
}

// Warnings and failures mark their cards for the filter, each warning with its rule's name.
TEST_F(CopyReportTest, WarningsAndFailuresAreMarkedForTheFilter) {
  picture("D1", kJpegHead);
  picture("E1", kJpegHead);
  // A bitmap is told from its headers (18 bytes and more), not taken for an unknown type.
  std::string bitmap = "BM" + std::string(4, '\x46') + std::string(4, '\0') + std::string("\x36\0\0\0", 4) +
                       std::string("\x28\0\0\0", 4) + std::string(40, '\0');
  picture("F1", bitmap);
  ItemRecord tooLong = itemWith("301", Text(61, 'T'), {"D1"});
  tooLong.price = "0";
  std::vector<CopyReportRow> rows{
      copiedRow(1, tooLong),
      copiedRow(2, itemWith("302", gbk("正常的宝贝"), {"E1"})),
      copiedRow(4, itemWith("304", gbk("位图"), {"F1"})),
      {.row = 3,
       .itemId = "303",
       .listTitle = gbk("失败"),
       .itemUrl = {},
       .copied = false,
       .csvRow = {},
       .reason = {}},
  };
  const testing::ReportPage page = writeAndRead(rows);
  ASSERT_EQ(page.problem, "");
  ASSERT_EQ(page.cards.size(), 4u);
  EXPECT_EQ(page.cards[0].rules, (std::vector<std::string>{"title-length", "price-missing"}));
  EXPECT_EQ(page.cards[2].rules, std::vector<std::string>{"main-picture-type"});
  EXPECT_NE(page.cards[2].text.find("是bmp 格式"), std::string::npos) << page.cards[2].text;
  EXPECT_NE(page.cards[0].classes.find("flagged"), std::string::npos);
  EXPECT_TRUE(page.cards[1].rules.empty());
  EXPECT_EQ(page.cards[1].classes, "card");
  EXPECT_EQ(page.cards[3].classes, "card flagged failed");
  EXPECT_NE(m_html.find("data-flagged=\"3\""), std::string::npos);
  // The filter is a style rule on the link's target: the page reads and filters without script.
  EXPECT_NE(m_html.find("#problems:target~main .card:not(.flagged){display:none}"), std::string::npos);
  EXPECT_NE(m_html.find("href=\"#problems\""), std::string::npos);
}

struct ReportPathCase {
  const char* csv;
  const char* report;
};

class CopyReportPathTest : public ::testing::TestWithParam<ReportPathCase> {};

TEST_P(CopyReportPathTest, BesideTheCsvNeverOverIt) {
  EXPECT_EQ(copyReportPath(GetParam().csv), GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(Paths, CopyReportPathTest,
                         ::testing::Values(ReportPathCase{"/out/items.csv", "/out/items.html"},
                                           ReportPathCase{"/out/a.b.csv", "/out/a.b.html"},
                                           ReportPathCase{"/out.d/items", "/out.d/items.html"},
                                           ReportPathCase{"/out/items.html", "/out/items.html.html"}));

class CopyReportRunTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::resetSandbox(); }
  void TearDown() override { testing::resetSandbox(); }
  Text savePath() const { return joinPath(m_folder.path(), "items.csv"); }

  testing::ScratchFolder m_folder;
  testing::RunRig m_rig;
};

// A completed run leaves its report beside the CSV, with a card for every row, the failed one too,
// in the CSV's order; without the report wanted, none is written.
TEST_F(CopyReportRunTest, ACompletedRunWritesItsReportBesideTheCsv) {
  std::vector<std::string> ids = testing::generatedIds(6);
  ids.insert(ids.begin() + 2, testing::specialId(4));  // no title: fails
  m_rig.fillList(ids);
  CollectionController controller(m_rig.services());
  ASSERT_EQ(controller.start(savePath()), StartOutcome::Started);
  controller.wait();

  const fs::path page = m_folder.fsPath() / "items.html";
  EXPECT_EQ(m_rig.host.copyReports(), std::vector<Text>{page.string()});
  const testing::ReportPage read = testing::readReportPage(readBytes(page));
  ASSERT_EQ(read.problem, "");
  ASSERT_EQ(read.cards.size(), ids.size());

  // The copied cards in the order of the CSV's rows, the failed one marked.
  const auto records = testing::parseCsv(readBytes(m_folder.fsPath() / "items.csv"));
  std::vector<std::string> csvIds;
  for (std::size_t i = 3; i < records.size(); ++i) csvIds.push_back(records[i][36]);
  std::vector<std::string> copiedIds;
  for (const testing::ReportCard& card : read.cards) {
    if (card.classes.find("failed") == std::string::npos) {
      copiedIds.push_back(card.itemId);
      EXPECT_EQ(card.pictureLinks.size(), 1u) << card.itemId;
    } else {
      EXPECT_EQ(card.itemId, testing::specialId(4));
    }
  }
  EXPECT_EQ(copiedIds, csvIds);
  expectLinksInside(page, m_folder.fsPath() / "items", read);

  fs::remove(page);
  CollectionServices services = m_rig.services();
  services.copyReport = false;
  CollectionController quiet(services);
  ASSERT_EQ(quiet.start(savePath(), StartMode::Fresh), StartOutcome::Started);
  quiet.wait();
  EXPECT_TRUE(fs::is_regular_file(m_folder.fsPath() / "items.csv"));
  EXPECT_FALSE(fs::exists(page));
}

}  // namespace
}  // namespace mirabex
