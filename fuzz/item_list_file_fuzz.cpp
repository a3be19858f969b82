// Imports arbitrary bytes as an item list file, then exports the rows it took and imports
// that text again: the rows must come back unchanged wherever the format can carry them (a
// cell's line breaks come back as blanks). With the whole input as every row's title, the rows
// must still come back with their ids and addresses.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "itemlist/item_list_file.h"
#include "toolkit/gbk_text.h"

namespace {

using mirabex::ItemRow;
using mirabex::Text;

// A last character "|" joins the separator after it into "|||", which splits one byte early.
bool endsWithBar(std::string_view cell) {
  std::size_t last = mirabex::kNotFound;
  for (std::size_t pos = 0; pos < cell.size(); pos += mirabex::gbkCharLength(cell, pos)) last = pos;
  return last != mirabex::kNotFound && cell.substr(last) == "|";
}

// Export drops the leading blanks of the whole text, and an empty last field is dropped on import.
bool carriedByTheFormat(const std::vector<ItemRow>& rows) {
  if (!rows.empty()) {
    const std::string_view first = rows.front().title;
    if (first.starts_with(' ') || first.starts_with("\xA1\xA1")) return false;
  }
  for (const ItemRow& row : rows) {
    if (row.itemUrl.empty() || endsWithBar(row.title) || endsWithBar(row.itemId) || endsWithBar(row.price)) {
      return false;
    }
  }
  return true;
}

// Export turns a cell's line breaks into blanks: one line of the file is one row.
std::vector<ItemRow> withLineBreaksAsBlanks(std::vector<ItemRow> rows) {
  for (ItemRow& row : rows) {
    for (Text* cell : {&row.title, &row.itemId, &row.price, &row.itemUrl}) {
      for (char& byte : *cell) {
        if (byte == '\r' || byte == '\n') byte = ' ';
      }
    }
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<ItemRow> rows = mirabex::parseItemListFileText(bytes);
  for (const ItemRow& row : rows) {
    for (const Text* cell : {&row.title, &row.itemId, &row.price, &row.itemUrl}) {
      FUZZ_CHECK(cell->find('\n') == Text::npos);
      FUZZ_CHECK(!mirabex::containsText(*cell, "||"));
    }
  }
  const std::vector<ItemRow> expected = withLineBreaksAsBlanks(rows);
  if (rows.empty() || !carriedByTheFormat(expected)) return 0;
  const Text exported = mirabex::itemListFileText(rows);
  FUZZ_CHECK(exported.ends_with("\r\n"));
  FUZZ_CHECK(mirabex::parseItemListFileText(exported) == expected);

  std::vector<ItemRow> retitled = expected;
  for (ItemRow& row : retitled) row.title = Text(bytes);
  const std::vector<ItemRow> back = mirabex::parseItemListFileText(mirabex::itemListFileText(retitled));
  FUZZ_CHECK(back.size() == retitled.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    FUZZ_CHECK(back[i].itemId == retitled[i].itemId);
    FUZZ_CHECK(back[i].itemUrl == retitled[i].itemUrl);
  }
  return 0;
}
