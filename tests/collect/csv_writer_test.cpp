/*
 * Tests writeCsvFile, CsvBody and sweepCsvTemporaries. The writer puts the header and then the
 * body at a GBK path, replacing any earlier file, and it returns the path and a reason when it
 * fails; a replacement that fails leaves the earlier file in place and no temporary behind.
 * CsvBody collects rows in append order and drops empty ones. A Python run reads the written file
 * in strict mode. The sweep removes leftover temporaries whose process id no longer runs.
 */
#include "collect/csv_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "collect/csv_body.h"
#include "collect/csv_layout.h"
#include "support/scratch_folder.h"
#include "support/test_text.h"
#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

using testing::gbk;
using testing::readBytes;

class CsvWriterTest : public ::testing::Test {
 protected:
  // A GBK path inside the test folder; the name itself is Chinese to cover the conversion.
  Text pathOf(std::string_view utf8Name) const {
    return gbk((m_folder.fsPath() / std::string(utf8Name)).string());
  }

  testing::ScratchFolder m_folder{"mirabex-csv"};
};

TEST_F(CsvWriterTest, WritesHeaderAndBodyReplacingAnOldFile) {
  const Text path = pathOf("宝贝.csv");
  // The old content is longer than the new, so the exact match shows that the file was replaced
  // rather than overwritten in place.
  std::ofstream(fileSystemPath(path), std::ios::binary) << "an older and much longer file content\r\n";

  const CsvWriteResult result = writeCsvFile(path, "H\r\n", "row1\r\nrow2\r\n");
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.path, path);
  EXPECT_EQ(result.reason, "");
  EXPECT_EQ(readBytes(fileSystemPath(path)), "H\r\nrow1\r\nrow2\r\n");
}

TEST_F(CsvWriterTest, RunWithoutRowsWritesTheHeaderOnly) {
  const Text path = pathOf("empty.csv");
  // An empty CsvBody gives empty text, so the file holds the header alone.
  ASSERT_TRUE(writeCsvFile(path, csvHeader(kCsvLayout5), CsvBody{}.text()).written);
  EXPECT_EQ(readBytes(fileSystemPath(path)), csvHeader(kCsvLayout5));
}

TEST_F(CsvWriterTest, FailuresAreReportedWithPathAndReason) {
  struct Case {
    const char* name;
    Text path;
    const FileWriter* writer;
  };
  // These are a writer that refuses, a missing parent folder, pathOf("") resolving to the test
  // folder itself, and an empty path. Each must fail, echo the given path, give a reason and leave
  // the body string unchanged.
  const Case cases[] = {
      {"writer refuses", pathOf("a.csv"), &failingFileWriter()},
      {"folder missing", pathOf("missing/a.csv"), &defaultFileWriter()},
      {"path is a folder", pathOf(""), &defaultFileWriter()},
      {"no path", "", &defaultFileWriter()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text body = "row\r\n";
    const CsvWriteResult result = writeCsvFile(c.path, "H\r\n", body, *c.writer);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.path, c.path);
    EXPECT_FALSE(result.reason.empty());
    EXPECT_EQ(body, "row\r\n");
  }
  // Not even the refused write may leave a.csv behind.
  EXPECT_FALSE(std::filesystem::exists(m_folder.fsPath() / "a.csv"));
}

TEST_F(CsvWriterTest, FailedReplacementKeepsTheEarlierCsv) {
  const Text path = pathOf("a.csv");
  ASSERT_TRUE(writeCsvFile(path, "H\r\n", "old\r\n").written);
  // A writer set to fail at its Flush step, after the data has gone into the temporary.
  const DiskFileWriter fullDisk(DiskFileWriter::Step::Flush);
  EXPECT_FALSE(writeCsvFile(path, "H\r\n", "new\r\n", fullDisk).written);
  EXPECT_EQ(readBytes(fileSystemPath(path)), "H\r\nold\r\n");
  // Only a.csv is left, so the temporary of the failed write was removed.
  const auto entries = std::distance(std::filesystem::directory_iterator(m_folder.fsPath()), {});
  EXPECT_EQ(entries, 1);  // no temporary left behind
}

TEST(CsvBodyTest, KeepsRowsInAppendOrderAndIgnoresEmptyOnes) {
  CsvBody body;
  EXPECT_TRUE(body.appendRow("b\r\n"));
  // An empty row returns false and is not counted, which gives rowCount 2 after three calls.
  EXPECT_FALSE(body.appendRow(""));
  EXPECT_TRUE(body.appendRow("a\r\n"));
  EXPECT_EQ(body.text(), "b\r\na\r\n");
  EXPECT_EQ(body.rowCount(), 2);
  body.clear();
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(body.text(), "");
}

// The file as a spreadsheet or a script sees it: Python's csv module, reading GBK.
TEST_F(CsvWriterTest, WrittenFileReadsUnderPythonCsv) {
  // Skipped rather than failed where python3 or its csv module is unavailable.
  if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
  ItemRecord item;
  item.num_iid = "42";
  // The title holds a quote and a line feed. The description carries a whole marker, outer_id a
  // half marker, and cid a comma in a bare column.
  item.title = gbk("标题\"带引号\n和换行");
  item.cid = "1,2";
  item.desc = gbk("描述|*|内容\"结尾");
  item.outer_id = "x|*";
  item.property_alias = ";";
  for (const CsvLayout layout : {kCsvLayout4, kCsvLayout5}) {
    SCOPED_TRACE(static_cast<int>(layout));
    CsvBody body;
    body.appendRow(csvRow(item, layout, "detail.tmall.com"));
    body.appendRow(csvRow(item, layout, "detail.tmall.com"));
    const Text path = pathOf("py" + std::to_string(static_cast<int>(layout)) + ".csv");
    ASSERT_TRUE(writeCsvFile(path, csvHeader(layout), body.text()).written);

    const std::filesystem::path report = m_folder.fsPath() / "counts.txt";
    // With strict=True, malformed quoting raises an error. The script prints the field count of
    // each record and whether the last title read back intact. Its output goes to counts.txt so
    // that a failure message shows it.
    const std::string command =
        "python3 -c \"import csv,sys; rows=list(csv.reader(open(sys.argv[1], encoding='gbk', newline=''), "
        "strict=True)); print(' '.join(str(len(r)) for r in rows)); print(rows[-1][0] == '标题\\\"带引号\\n和换行')\" '" +
        gbkToUtf8(path) + "' > '" + report.string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readBytes(report);
    const std::string n = std::to_string(csvFieldCount(layout));
    // Layout 4 gives one header line plus two rows, which is three counts. Layout 5 gives three
    // header lines plus two rows, which is five.
    const std::string counts = layout == kCsvLayout4 ? n + " " + n + " " + n : n + " " + n + " " + n + " " + n + " " + n;
    EXPECT_EQ(readBytes(report), counts + "\nTrue\n");
  }
}

// A write killed half-way leaves its temporary; the next start removes it, but never one of a
// program that still runs, nor anything else.
TEST_F(CsvWriterTest, TemporariesOfKilledWritesAreSwept) {
  const auto folder = m_folder.fsPath();
  // The name follows the pattern ".<pid>-<n>.mirabex-tmp", using a process id expected not to
  // exist.
  const std::string dead = ".999999999-1.mirabex-tmp";  // no such process
  // This test's own process id, so the file belongs to a live program and must survive.
  const std::string live = "." + std::to_string(::getpid()) + "-7.mirabex-tmp";
  for (const std::string& name : {dead, live, std::string("items.csv"), std::string(".999999999-1.txt")}) {
    testing::writeBytes(folder / name, "x");
  }
  // One removal only: the live temporary is kept, and ".999999999-1.txt" lacks the temporary
  // suffix.
  EXPECT_EQ(sweepCsvTemporaries(m_folder.path()), 1);
  EXPECT_FALSE(std::filesystem::exists(folder / dead));
  for (const char* kept : {"items.csv", ".999999999-1.txt"}) EXPECT_TRUE(std::filesystem::exists(folder / kept));
  EXPECT_TRUE(std::filesystem::exists(folder / live));
}

}  // namespace
}  // namespace mirabex
