#include "itemlist/item_list_file.h"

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

// A line of the file is one row, so a cell's own line breaks become blanks. CR and LF are never
// the trail byte of a GBK character, so they can be replaced byte by byte.
void appendCell(Text& text, std::string_view cell) {
  const std::size_t start = text.size();
  text += cell;
  for (std::size_t pos = start; pos < text.size(); ++pos) {
    if (text[pos] == '\r' || text[pos] == '\n') text[pos] = ' ';
  }
}

}  // namespace

Text itemListFileText(const std::vector<ItemRow>& rows) {
  Text text;
  for (const ItemRow& row : rows) {
    appendCell(text, row.title);
    text += kFieldSeparator;
    appendCell(text, row.itemId);
    text += kFieldSeparator;
    appendCell(text, row.price);
    text += kFieldSeparator;
    appendCell(text, row.itemUrl);
    text += "\r\n";
  }
  return text.substr(leadingSpaceLength(text));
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

int importItemListFile(const Text& path, ItemList& list) {
  Bytes content;
  {
    const ListFileLock lock(path);
    if (!readWholeFile(path, content)) {
      return -1;
    }
  }
  std::vector<ItemRow> rows = parseItemListFileText(content);
  const int taken = static_cast<int>(rows.size());
  list.clear();
  list.appendRows(std::move(rows));
  return taken;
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
  const Text added = itemListFileText(rows);
  const ListFileLock lock(path);
  Bytes content;
  if (fileExists(path) && !readWholeFile(path, content)) return result;
  if (!content.empty() && content.back() != '\n') content += "\r\n";
  content += added;
  result.rowCount = static_cast<int>(parseItemListFileText(content).size());
  result.written = writeWholeFile(path, content);
  return result;
}

}  // namespace mirabex
