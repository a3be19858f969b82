#include "itemlist/item_list_file.h"

#include <unordered_set>
#include <vector>

#include "toolkit/file_lock.h"
#include "toolkit/file_system.h"

namespace mirabex {

namespace {

constexpr std::string_view kFieldSeparator = "||";
constexpr std::string_view kFullWidthSpace = "\xA1\xA1";

// Leading ASCII and full-width spaces only; the scan starts at the text's start, so it steps
// over whole characters.
std::size_t leadingSpaceLength(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ' ') {
      ++pos;
    } else if (text.substr(pos, kFullWidthSpace.size()) == kFullWidthSpace) {
      pos += kFullWidthSpace.size();
    } else {
      break;
    }
  }
  return pos;
}

// A line of the file is one row, so a cell's own line breaks become blanks; and its "|" must never
// join a neighbour into the separator "||", inside the cell or with the separator that follows it.
// CR, LF and "|" are single-byte characters here, stepped over whole, never a trail byte.
void appendCell(Text& text, std::string_view cell, bool separatorFollows) {
  // Where the last characters written start, while they are ones that must not meet a separator.
  std::vector<std::size_t> unsafeTail;
  bool afterBar = false;
  for (std::size_t pos = 0; pos < cell.size();) {
    std::size_t length = gbkCharLength(cell, pos);
    const auto byte = static_cast<unsigned char>(cell[pos]);
    // A lead byte before a line break is no character: the break still becomes a blank.
    if (length == 2 && (cell[pos + 1] == '\r' || cell[pos + 1] == '\n')) length = 1;
    const bool bar = length == 1 && byte == '|';
    if (!(bar && afterBar)) {
      // A last "|" would run into the separator, and a lone lead byte there would take the
      // separator's first "|" for its second byte.
      if (bar || (length == 1 && isGbkLeadByte(byte))) {
        unsafeTail.push_back(text.size());
      } else {
        unsafeTail.clear();
      }
      if (length == 1 && (byte == '\r' || byte == '\n')) {
        text += ' ';
      } else {
        text.append(cell, pos, length);
      }
    }
    afterBar = bar;
    pos += length;
  }
  if (separatorFollows && !unsafeTail.empty()) text.resize(unsafeTail.front());
}

// Every row's line, the leading spaces kept.
Text rowLines(const std::vector<ItemRow>& rows) {
  Text text;
  for (const ItemRow& row : rows) {
    appendCell(text, row.title, true);
    text += kFieldSeparator;
    appendCell(text, row.itemId, true);
    text += kFieldSeparator;
    appendCell(text, row.price, true);
    text += kFieldSeparator;
    appendCell(text, row.itemUrl, false);
    text += "\r\n";
  }
  return text;
}

}  // namespace

Text itemListFileText(const std::vector<ItemRow>& rows) {
  const Text text = rowLines(rows);
  return text.substr(leadingSpaceLength(text));
}

Text itemListFileTextWithRows(std::string_view existing, const std::vector<ItemRow>& rows) {
  if (existing.empty()) return itemListFileText(rows);
  Text text(existing);
  if (text.back() != '\n') text += "\r\n";
  return text + rowLines(rows);
}

std::vector<ItemRow> parseItemListFileText(std::string_view text) {
  std::vector<ItemRow> rows;
  // A line feed is never the second byte of a GBK character, so lines can be cut at every one.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    std::vector<Text> fields = splitText(line, kFieldSeparator);
    if (fields.size() != 4) {
      continue;
    }
    rows.push_back(ItemRow{.title = std::move(fields[0]),
                           .price = std::move(fields[2]),
                           .itemUrl = std::move(fields[3]),
                           .itemId = std::move(fields[1])});
  }
  return rows;
}

Text itemListLockPath(const Text& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == Text::npos ? 0 : slash + 1;
  return path.substr(0, nameStart) + "." + path.substr(nameStart) + ".lock";
}

// Held for one read or one read-modify-write of a list file. The lock file goes with the lock, so
// no stray file is left beside the list; a waiter that opened it meanwhile starts over on a new one.
// Without a lock (a folder where none can be made) the file is still read and written, as before.
class ListFileLock {
 public:
  explicit ListFileLock(const Text& path) { m_lock.acquire(itemListLockPath(path), FileLock::Wait::Yes); }
  ~ListFileLock() { m_lock.release(true); }
  ListFileLock(const ListFileLock&) = delete;
  ListFileLock& operator=(const ListFileLock&) = delete;

 private:
  FileLock m_lock;
};

int importItemListFile(const Text& path, ItemList& list, std::vector<Text>* skippedIds) {
  Bytes content;
  {
    const ListFileLock lock(path);
    if (!readWholeFile(path, content)) {
      return -1;
    }
  }
  std::vector<ItemRow> rows = parseItemListFileText(content);
  const int parsed = static_cast<int>(rows.size());
  std::vector<Text> skipped;
  list.clear();
  list.appendRows(std::move(rows), &skipped);
  if (skippedIds != nullptr) skippedIds->insert(skippedIds->end(), skipped.begin(), skipped.end());
  return parsed - static_cast<int>(skipped.size());
}

ItemListExportOutcome exportItemListFile(const Text& path, const ItemList& list) {
  const std::vector<ItemRow> rows = list.rows();
  if (rows.empty()) {
    return ItemListExportOutcome::EmptyList;
  }
  const Text text = itemListFileText(rows);
  const ListFileLock lock(path);
  return writeWholeFile(path, text) ? ItemListExportOutcome::Written : ItemListExportOutcome::WriteFailed;
}

ItemListAppendResult appendToItemListFile(const Text& path, const std::vector<ItemRow>& rows) {
  ItemListAppendResult result;
  const ListFileLock lock(path);
  Bytes content;
  if (fileExists(path) && !readWholeFile(path, content)) return result;
  // Another add may have written some of the same items meanwhile: each id stays listed once.
  std::unordered_set<Text> listed;
  for (const ItemRow& row : parseItemListFileText(content)) listed.insert(row.itemId);
  std::vector<ItemRow> fresh;
  for (const ItemRow& row : rows) {
    if (row.itemId.empty() || listed.insert(row.itemId).second) fresh.push_back(row);
  }
  const Text text = itemListFileTextWithRows(content, fresh);
  result.rowCount = static_cast<int>(parseItemListFileText(text).size());
  result.written = writeWholeFile(path, text);
  return result;
}

}  // namespace mirabex
