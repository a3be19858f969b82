/*
 * Tests the item list text format and the file import and export built on it. itemListFileText
 * writes each row as title, id, price and address joined by double bars and ended by CRLF.
 * parseItemListFileText keeps only lines that split into exactly four fields. The fixture creates
 * a folder with a multibyte name and passes its paths as GBK, so exportItemListFile and
 * importItemListFile run on non-ASCII paths. Expectations are exact byte strings, so any change to
 * separators, line ends, trimming or bar handling shows up as a failure.
 */
#include "itemlist/item_list_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "support/scratch_folder.h"
#include "support/test_text.h"

namespace mirabex {

// Readable failure output for rows.
void PrintTo(const ItemRow& row, std::ostream* out) {
  *out << "{" << row.title << " | " << row.price << " | " << row.itemUrl << " | " << row.itemId << "}";
}

namespace {

namespace fs = std::filesystem;

// 宝贝 (B1A6 B1B4), and 讄 (D7 7C), a character whose second byte is '|'.
const Text kBaobei = "\xB1\xA6\xB1\xB4";
// Placed right before a real bar, its trail byte makes the text look like "||" byte by byte; the
// parser must still see one bar inside the title.
const Text kPipeTrail = "\xD7\x7C";
// The leading-space test expects this to be stripped along with the ASCII spaces around it.
const Text kFullWidthSpace = "\xA1\xA1";

// A fresh folder with a Chinese name, handed to the code under test as GBK text.
class ItemListFileTest : public ::testing::Test {
 protected:
  // Export writes into this subfolder, so it must exist first; the write-failure test depends on a
  // subfolder that is never created.
  void SetUp() override { fs::create_directories(m_folder); }

  // GBK path of a file in the folder.
  Text gbkPath(const std::string& name) const { return testing::gbk((m_folder / name).string()); }

  // Raw bytes, so file contents are compared with no conversion in between.
  std::string readBytes(const std::string& name) const { return testing::readBytes(m_folder / name); }
  void writeBytes(const std::string& name, const std::string& bytes) const {
    testing::writeBytes(m_folder / name, bytes);
  }

  // Declared before m_folder so it is constructed first, since m_folder's initializer calls
  // m_scratch.fsPath().
  testing::ScratchFolder m_scratch{"mirabex-item-list"};
  // The name is kept as UTF-8 bytes for std::filesystem; gbkPath converts the whole path only when
  // handing it to the code under test.
  const fs::path m_folder = m_scratch.fsPath() / "\xE5\xAE\x9D\xE8\xB4\x9D";  // 宝贝
};

TEST(ItemListFileText, FieldOrderIsTitleIdPriceAddress) {
  const std::vector<ItemRow> rows = {
      {kBaobei + " A", "12.50", "http://item/1", "1001"},
      {"single", "", "http://typed/2", "1002"},
      {"no address", "3", "", "1003"},
  };
  EXPECT_EQ(itemListFileText(rows), kBaobei +
                                        " A||1001||12.50||http://item/1\r\n"
                                        "single||1002||||http://typed/2\r\n"
                                        "no address||1003||3||\r\n");
}

// Only leading spaces of the whole text go, full-width included. The first row loses two spaces,
// the full-width space and one more, but keeps its trailing space. "  second" keeps its spaces
// because it does not start the text. A lone space title leaves just the separators, and no rows
// gives an empty text.
TEST(ItemListFileText, OnlyTheWholeTextsLeadingSpacesGo) {
  const std::vector<ItemRow> rows = {
      {"  " + kFullWidthSpace + " " + kBaobei + " ", "1", "u", "9"},
      {"  second", "2", "v", "8"},
  };
  EXPECT_EQ(itemListFileText(rows), kBaobei + " ||9||1||u\r\n  second||8||2||v\r\n");
  EXPECT_EQ(itemListFileText({{" ", "", "", ""}}), "||||||\r\n");
  EXPECT_EQ(itemListFileText({}), "");
}

// One row is one line: a title scraped with a line break must not split its row on import.
TEST(ItemListFileText, LineBreaksInsideCellsBecomeBlanks) {
  const std::vector<ItemRow> rows = {
      {"two\r\nlines " + kBaobei + "\n", "1.5\r", "http://item/1\n", "1001\r\n"},
      {"next", "2", "u", "1002"},
  };
  const Text text = itemListFileText(rows);
  EXPECT_EQ(text, "two  lines " + kBaobei + " ||1001  ||1.5 ||http://item/1 \r\nnext||1002||2||u\r\n");
  EXPECT_EQ(parseItemListFileText(text).size(), 2u);
}

TEST(ParseItemListFileText, LineShapes) {
  struct Case {
    const char* what;
    Text text;
    std::vector<ItemRow> rows;
  };
  // Worked case for the trail byte: in "a"+kPipeTrail+"|||1||2||u", the byte after the trail byte
  // starts the first separator. The remaining "|1" is therefore the id, and "a"+kPipeTrail is the
  // title.
  const Case cases[] = {
      {"four fields", "t||1||2.5||http://a\r\n", {{"t", "2.5", "http://a", "1"}}},
      {"empty price kept", "t||1||||http://a\r\n", {{"t", "", "http://a", "1"}}},
      {"empty title kept", "||1||2||u\r\n", {{"", "2", "u", "1"}}},
      {"empty last field dropped leaves three", "t||1||2||\r\n", {}},
      {"three fields", "t||1||2\r\n", {}},
      {"five fields", "t||1||2||u||x\r\n", {}},
      {"a single bar stays inside a field", "t|x||1||2||u\r\n", {{"t|x", "2", "u", "1"}}},
      {"a trail byte equal to '|' is no separator",
       kPipeTrail + "||1||2||u\r\n" + "a" + kPipeTrail + "|||1||2||u\r\n",
       {{kPipeTrail, "2", "u", "1"}, {"a" + kPipeTrail, "2", "u", "|1"}}},
      {"last line without a line end", "a||1||2||u\r\nb||3||4||v", {{"a", "2", "u", "1"}, {"b", "4", "v", "3"}}},
      {"line feed alone", "a||1||2||u\nb||3||4||v\n", {{"a", "2", "u", "1"}, {"b", "4", "v", "3"}}},
      {"blank and broken lines between good ones",
       "\r\na||1||2||u\r\nbroken\r\n\r\nb||3||4||v\r\n",
       {{"a", "2", "u", "1"}, {"b", "4", "v", "3"}}},
      {"empty text", "", {}},
  };
  // The case label is streamed so a failing case names itself.
  for (const Case& c : cases) {
    EXPECT_EQ(parseItemListFileText(c.text), c.rows) << c.what;
  }
}

TEST_F(ItemListFileTest, ExportThenImportReproducesTheList) {
  ItemList list;
  // The title mixes a multibyte character, a trail byte equal to '|' and a real bar, so the round
  // trip checks that none of them is mistaken for a separator.
  list.append({kBaobei + kPipeTrail + "|" + kBaobei, "99.00", "http://item.taobao.com/item.htm?id=1", "1"});
  list.append({"single item", "", "http://typed address/" + kBaobei, "2"});
  // The two "twin" rows differ only by id, so both must survive import.
  list.append({"twin", "1", "u", "3"});
  list.append({"twin", "1", "u", "4"});

  ASSERT_EQ(exportItemListFile(gbkPath("list.txt"), list), ItemListExportOutcome::Written);
  // The file holds exactly the text form, with nothing added before or after it.
  EXPECT_EQ(readBytes("list.txt"), itemListFileText(list.rows()));

  ItemList imported;
  // The "old" row must be gone after import: import replaces the list rather than adding to it.
  imported.append({"old", "", "", ""});
  EXPECT_EQ(importItemListFile(gbkPath("list.txt"), imported), 4);
  EXPECT_EQ(imported.rows(), list.rows());
}

// A file written elsewhere may name an item twice; it is collected once.
TEST_F(ItemListFileTest, ImportTakesEachItemIdOnce) {
  // Ids 1 and 2 each appear twice. The first line with an id wins ("a", not "a again"). The
  // repeated ids are reported in the order their repeats are met, and the return value counts only
  // the rows taken (3).
  writeBytes("list.txt", "a||1||1||u\r\nb||2||2||v\r\na again||1||3||w\r\nc||3||4||x\r\nb||2||2||v\r\n");
  ItemList list;
  std::vector<Text> repeated;
  EXPECT_EQ(importItemListFile(gbkPath("list.txt"), list, &repeated), 3);
  EXPECT_EQ(repeated, (std::vector<Text>{"1", "2"}));
  EXPECT_EQ(list.rows(), (std::vector<ItemRow>{{"a", "1", "u", "1"}, {"b", "2", "v", "2"}, {"c", "4", "x", "3"}}));
}

// A cell never writes the separator: whatever a page title holds, its row reads back with the
// same id and address.
TEST(ItemListFileText, BarsInACellNeverMakeASeparator) {
  struct Case {
    const char* what;
    Text title;
    Text written;  // the title as it reads back
  };
  // A run of bars inside a cell reads back as one bar ("a|||||b" gives "a|b"). Bars at the end are
  // dropped, as is a lone lead byte at the end, so nothing can join with the following separator.
  // The price and address cells get the same treatment ("1||2" gives "1|2").
  const Case cases[] = {
      {"a double bar", "sale||new", "sale|new"},
      {"a run of bars", "a|||||b", "a|b"},
      {"a bar at the end", "a |", "a "},
      {"bars at the end", "a||", "a"},
      {"bars at the start", "||a", "|a"},
      {"only bars", "||", ""},
      {"a trail byte '|' then a bar", kPipeTrail + "|" + kPipeTrail + "||", kPipeTrail + "|" + kPipeTrail},
      {"a lone lead byte at the end", "a\xB1", "a"},
      {"a bar, then a lone lead byte at the end", "a|\xB1", "a"},
      {"a lone lead byte before a line break", "a\xB1\nb", "a\xB1 b"},
  };
  for (const Case& c : cases) {
    const ItemRow row{c.title, "1||2", "http://item/?a=1||b", "10"};
    // The second row checks that the first row's cells did not swallow the line after it.
    const std::vector<ItemRow> read = parseItemListFileText(itemListFileText({row, {"next", "", "u", "11"}}));
    ASSERT_EQ(read.size(), 2u) << c.what;
    EXPECT_EQ(read[0], (ItemRow{c.written, "1|2", "http://item/?a=1|b", "10"})) << c.what;
    EXPECT_EQ(read[1].itemId, "11") << c.what;
  }
}

// Rows added to a list file go after everything it held, understood or not.
TEST(ItemListFileText, RowsAddedToAFileKeepItsOwnLines) {
  // The leading space of " new" survives only when the row is not at the start of the whole text.
  const std::vector<ItemRow> rows = {{" new", "1", "u", "7"}};
  const Text own = "# notes\r\n\r\n  t||1||2||u\r\nbroken||line";
  // Existing text that lacks a final line end gets a CRLF before the new rows. Text ending in a
  // lone LF gets nothing extra. An empty text puts the row first, so its leading space is
  // stripped.
  EXPECT_EQ(itemListFileTextWithRows(own, rows), own + "\r\n new||7||1||u\r\n");
  EXPECT_EQ(itemListFileTextWithRows("a||1||2||u\n", rows), "a||1||2||u\n new||7||1||u\r\n");
  EXPECT_EQ(itemListFileTextWithRows("", rows), "new||7||1||u\r\n");
}

// Two losses: "  first" begins the file, so its spaces are stripped, and the row with no address
// is written with an empty last field, which the parser drops. "  third" keeps its spaces.
TEST_F(ItemListFileTest, RoundTripLosesLeadingSpacesAndRowsWithoutAddress) {
  ItemList list;
  list.append({"  first", "1", "u", "1"});
  list.append({"no address", "2", "", "2"});
  list.append({"  third", "3", "w", "3"});
  ASSERT_EQ(exportItemListFile(gbkPath("list.txt"), list), ItemListExportOutcome::Written);

  ItemList imported;
  EXPECT_EQ(importItemListFile(gbkPath("list.txt"), imported), 2);
  EXPECT_EQ(imported.rows(), (std::vector<ItemRow>{{"first", "1", "u", "1"}, {"  third", "3", "w", "3"}}));
}

TEST_F(ItemListFileTest, ImportClearsTheListEvenWithoutAValidLine) {
  // One line has three fields and the other five, so no line is valid; the import still empties
  // the list and returns 0.
  writeBytes("bad.txt", "a||b||c\r\na||b||c||d||e\r\n");
  ItemList list;
  list.append({"old", "", "", ""});
  EXPECT_EQ(importItemListFile(gbkPath("bad.txt"), list), 0);
  EXPECT_EQ(list.count(), 0);
}

TEST_F(ItemListFileTest, UnreadableFileLeavesTheListAlone) {
  ItemList list;
  list.append({"kept", "", "", ""});
  // A file that cannot be read returns -1 and leaves the list untouched, so reading must happen
  // before clearing.
  EXPECT_EQ(importItemListFile(gbkPath("missing.txt"), list), -1);
  EXPECT_EQ(list.count(), 1);
}

TEST_F(ItemListFileTest, ExportReplacesTheFile) {
  // 1000 bytes that must all be gone afterwards: export truncates the file instead of writing over
  // its start.
  writeBytes("list.txt", std::string(1000, 'x'));
  ItemList list;
  list.append({"t", "p", "u", "i"});
  ASSERT_EQ(exportItemListFile(gbkPath("list.txt"), list), ItemListExportOutcome::Written);
  EXPECT_EQ(readBytes("list.txt"), "t||i||p||u\r\n");
}

TEST_F(ItemListFileTest, EmptyListWritesNothing) {
  ItemList list;
  // An empty list is reported as EmptyList and no file is created at all.
  EXPECT_EQ(exportItemListFile(gbkPath("list.txt"), list), ItemListExportOutcome::EmptyList);
  EXPECT_FALSE(fs::exists(m_folder / "list.txt"));
}

TEST_F(ItemListFileTest, WriteFailureIsReported) {
  ItemList list;
  list.append({"t", "p", "u", "i"});
  // The parent folder does not exist; the failure comes back as WriteFailed.
  EXPECT_EQ(exportItemListFile(gbkPath("no such folder/list.txt"), list), ItemListExportOutcome::WriteFailed);
}

}  // namespace
}  // namespace mirabex
