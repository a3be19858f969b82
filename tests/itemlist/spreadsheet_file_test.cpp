/*
 * Tests writeSpreadsheetFile, which takes GBK rows and a GBK path and writes a workbook with a
 * header row followed by one row per item. Each test gets its own empty temp folder from the
 * fixture. The cells are read back by a small python3 script through cellsOf, so content checks
 * are skipped when python3 is missing. The zip signature, the result flags and the stray-file
 * checks still run either way, and strayFiles shows whether a write left a temporary beside its
 * target.
 */
#include "itemlist/spreadsheet_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes with no newline translation, so zip signatures and the
// script's UTF-8 output compare exactly.
std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every cell of the first sheet as "A1|<number format>|<text>" lines, read by python3 straight from
// the workbook's XML; empty when python3 is not there.
std::string cellsOf(const fs::path& workbook, const fs::path& scratch) {
  // An empty result is the callers' signal to skip, so it must come only from this check.
  if (std::system("python3 -c 'import zipfile' >/dev/null 2>&1") != 0) return {};
  const fs::path script = scratch / "cells.py";
  // The script maps each cell's style index through cellXfs to a numFmtId and looks that id up
  // among the workbook's own number formats. It falls back to '@' for the built-in text format 49
  // and to 'general' for anything else. Shared strings are resolved by index, and inline strings
  // are joined from their t elements.
  std::ofstream(script) << R"PY(
import sys, zipfile, xml.etree.ElementTree as ET
ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
z = zipfile.ZipFile(sys.argv[1])
styles = ET.fromstring(z.read('xl/styles.xml'))
xfs = styles.find('m:cellXfs', ns).findall('m:xf', ns)
codes = {f.get('numFmtId'): f.get('formatCode') for f in styles.iter('{%s}numFmt' % ns['m'])}
codes.setdefault('49', '@')
shared = []
if 'xl/sharedStrings.xml' in z.namelist():
    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).findall('m:si', ns):
        shared.append(''.join(t.text or '' for t in si.iter('{%s}t' % ns['m'])))
sheet = ET.fromstring(z.read('xl/worksheets/sheet1.xml'))
out = []
for c in sheet.iter('{%s}c' % ns['m']):
    fmt = codes.get(xfs[int(c.get('s', '0'))].get('numFmtId'), 'general')
    if c.get('t') == 's':
        text = shared[int(c.find('m:v', ns).text)]
    else:
        text = ''.join(t.text or '' for t in c.iter('{%s}t' % ns['m']))
    out.append('%s|%s|%s' % (c.get('r'), fmt, text))
sys.stdout.buffer.write(('\n'.join(out) + '\n').encode('utf-8'))
)PY";
  const fs::path out = scratch / "cells.txt";
  const std::string command =
      "python3 '" + script.string() + "' '" + workbook.string() + "' > '" + out.string() + "'";
  // Returns a non-empty message, so a broken script makes the comparison fail instead of skipping
  // the test.
  if (std::system(command.c_str()) != 0) return "python3 failed";
  return readBytes(out);
}

class SpreadsheetFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests out of each other's
    // folders; remove_all clears anything left by an earlier run that died.
    m_folder = fs::temp_directory_path() / ("mirabex-sheet-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
  }
  void TearDown() override { fs::remove_all(m_folder); }

  // Files in the folder other than `except`: a temporary left behind shows up here.
  std::vector<std::string> strayFiles(const std::string& except) const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder)) {
      const std::string name = entry.path().filename().string();
      // cellsOf writes its script and output into the same folder, so they are not counted as
      // strays.
      if (name != except && name != "cells.py" && name != "cells.txt") names.push_back(name);
    }
    return names;
  }

  fs::path m_folder;
};

TEST_F(SpreadsheetFileTest, HeaderThenTitlePriceAddressAsTextFromRowTwo) {
  const std::vector<ItemRow> rows = {
      {utf8ToGbk("沙盒宝贝1号"), "0012.50", "http://item.taobao.com/item.htm?id=1", "1"},
      // A single item has no price; an id-like title must stay text, not become a number.
      {"30000000002", "", "http://item.taobao.com/item.htm?id=2", "2"},
  };
  const fs::path target = m_folder / "temp.xls";
  // The path is converted too, because the writer takes GBK text for both the rows and the file
  // name.
  const SpreadsheetWriteResult result = writeSpreadsheetFile(utf8ToGbk(target.string()), rows);
  ASSERT_TRUE(result.written) << gbkToUtf8(result.reason);

  // The workbook is a zip (Office Open XML) whatever the name says.
  EXPECT_EQ(readBytes(target).substr(0, 2), "PK");
  const std::string cells = cellsOf(target, m_folder);
  if (cells.empty()) GTEST_SKIP() << "python3 is not installed";
  // Every cell must carry the '@' text format, so the leading zeros of 0012.50 and the long
  // digit-only title survive, and the missing price still shows up as an empty B3 cell.
  EXPECT_EQ(cells,
            "A1|@|宝贝名称\nB1|@|宝贝价格\nC1|@|宝贝地址\n"
            "A2|@|沙盒宝贝1号\nB2|@|0012.50\nC2|@|http://item.taobao.com/item.htm?id=1\n"
            "A3|@|30000000002\nB3|@|\nC3|@|http://item.taobao.com/item.htm?id=2\n");
  // Only the target may remain, so the writer's temporary must be gone after a successful rename.
  EXPECT_TRUE(strayFiles("temp.xls").empty());
}

TEST_F(SpreadsheetFileTest, EmptyListGivesTheHeaderRowOnly) {
  const fs::path target = m_folder / "temp.xls";
  ASSERT_TRUE(writeSpreadsheetFile(target.string(), {}).written);
  const std::string cells = cellsOf(target, m_folder);
  if (cells.empty()) GTEST_SKIP() << "python3 is not installed";
  EXPECT_EQ(cells, "A1|@|宝贝名称\nB1|@|宝贝价格\nC1|@|宝贝地址\n");
}

TEST_F(SpreadsheetFileTest, FailedWriteKeepsWhatWasThereAndLeavesNoTemporary) {
  const std::vector<ItemRow> rows = {{"a", "1", "u", "1"}};

  // The name is taken by a folder: the rename fails after a complete write.
  const fs::path occupied = m_folder / "temp.xls";
  // A non-empty directory at the target name cannot be replaced by renaming a file onto it.
  fs::create_directories(occupied / "inside");
  const SpreadsheetWriteResult blocked = writeSpreadsheetFile(occupied.string(), rows);
  EXPECT_FALSE(blocked.written);
  EXPECT_FALSE(blocked.reason.empty());
  // The directory keeps its content, and the temporary written before the failed rename has been
  // removed.
  EXPECT_TRUE(fs::is_directory(occupied / "inside"));
  EXPECT_TRUE(strayFiles("temp.xls").empty());

  // The folder does not exist: nothing can be created at all.
  const SpreadsheetWriteResult missing = writeSpreadsheetFile((m_folder / "none" / "temp.xls").string(), rows);
  EXPECT_FALSE(missing.written);
  // The writer does not create missing parent folders.
  EXPECT_FALSE(fs::exists(m_folder / "none"));
}

}  // namespace
}  // namespace mirabex
