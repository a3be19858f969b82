/*
 * Keeps a run's side of the copy history. It parses CSV rows of either layout and reduces each one
 * to an item id, its modified time and a digest. RunHistory uses those values in order: prepare
 * reads the history once for the list's ids, skips and unchanged then answer per row from that
 * snapshot, counts sums up the written CSV against it, and record stores the rows. Any read or
 * write failure becomes a single warning line for the whole run.
 */
#include "collect/run_history.h"

#include <chrono>
#include <string>
#include <utility>

#include "collect/csv_layout.h"
#include "collect/run_messages.h"
#include "itemlist/address_mode.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/text_helpers.h"

namespace mirabex {
namespace {

// Splits one RFC 4180 record off the front of `text` (fields between commas, quoted ones with
// doubled quotes, the record ending at a CR LF outside quotes). False when `text` is empty.
bool takeRecord(std::string_view& text, std::vector<std::string>& fields) {
  fields.clear();
  if (text.empty()) return false;
  std::string field;
  std::size_t i = 0;
  bool quoted = false;
  // Outside quotes, a comma ends a field and CR LF or a lone LF ends the record; a lone CR is kept
  // as data. Example: x,"a""b", followed by CR LF gives the fields "x", a"b and "".
  while (i < text.size()) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          i += 2;
          continue;
        }
        // Text after a closing quote is still added to the field, so "a"b reads as ab.
        quoted = false;
      } else {
        field += c;
      }
      ++i;
      continue;
    }
    if (c == '"') {
      quoted = true;
      ++i;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
      ++i;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      i += 2;
      break;
    } else if (c == '\n') {
      ++i;
      break;
    } else {
      field += c;
      ++i;
    }
  }
  // The last field is always pushed, even when empty, so "a," gives two fields.
  fields.push_back(std::move(field));
  // The terminator is consumed as well, so the next call starts at the next record.
  text.remove_prefix(i);
  return true;
}

// Where a layout keeps the columns the history reads, found by their names in its header.
struct HistoryColumns {
  std::size_t count = 0;
  std::size_t itemId = 0;
  std::size_t modified = 0;
  std::size_t picture = 0;
  std::size_t description = 0;

  bool fits(const std::vector<std::string>& fields) const {
    // A row must have exactly the layout's field count, and every column the history reads must
    // fall inside it.
    return fields.size() == count && itemId < count && modified < count && picture < count && description < count;
  }
};

HistoryColumns columnsOf(CsvLayout layout) {
  const Text headerText = csvHeader(layout);
  std::string_view header = headerText;
  std::vector<std::string> names;
  // The 5.x header names its columns on its second line.
  takeRecord(header, names);
  if (layout == kCsvLayout5) takeRecord(header, names);
  const bool four = layout == kCsvLayout4;
  const auto indexOf = [&names](const Text& name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      // A header name followed by one blank also matches. A name that is not found gives
      // names.size(), one past the header's last column.
      if (names[i] == name || names[i] == name + " ") return i;
    }
    return names.size();
  };
  return {.count = static_cast<std::size_t>(csvFieldCount(layout)),
          .itemId = indexOf(four ? utf8ToGbk("数字ID") : Text("num_id")),
          .modified = indexOf(four ? utf8ToGbk("修改时间") : Text("modified")),
          .picture = indexOf(four ? utf8ToGbk("新图片") : Text("picture")),
          .description = indexOf(four ? utf8ToGbk("宝贝描述") : Text("description"))};
}

const HistoryColumns& historyColumns(CsvLayout layout) {
  // Each layout's columns are worked out once, on first use. Any layout other than kCsvLayout4
  // uses the 5.x columns.
  static const HistoryColumns kFour = columnsOf(kCsvLayout4);
  static const HistoryColumns kFive = columnsOf(kCsvLayout5);
  return layout == kCsvLayout4 ? kFour : kFive;
}

// The description with every address in it set aside: before the pictures are fetched they are
// the marketplace's, after it the local files, named by the time of the copy.
Text withoutAddresses(std::string_view description) {
  static constexpr std::string_view kSchemes[] = {"http://", "https://", "file://"};
  // Not a blank: the local folder of a description's pictures is named after the title.
  static constexpr std::string_view kEnds = "\"'<>\r\n";
  Text out;
  out.reserve(description.size());
  std::size_t i = 0;
  while (i < description.size()) {
    bool address = false;
    for (std::string_view scheme : kSchemes) {
      if (description.substr(i, scheme.size()) == scheme) address = true;
    }
    if (!address) {
      out += description[i++];
      continue;
    }
    out += '\x01';
    while (i < description.size() && kEnds.find(description[i]) == std::string_view::npos) ++i;
  }
  return out;
}

CopiedItem copiedItemOfFields(const std::vector<std::string>& fields, const HistoryColumns& columns) {
  Text digested;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i == columns.picture) {
      // The picture column contributes nothing but keeps its separator, so the columns after it do
      // not shift into its place.
      digested += '\x1f';
      continue;
    }
    digested += i == columns.description ? withoutAddresses(fields[i]) : fields[i];
    digested += '\x1f';
  }
  // Callers check fits first, which keeps both indices in range.
  return {.itemId = fields[columns.itemId], .modified = fields[columns.modified], .digest = Md5Text(digested)};
}

}  // namespace

Text addressSource(AddressMode mode, const Text& address) {
  // Modes other than Shop keep the address exactly as given.
  if (mode != AddressMode::Shop) return addressModeWord(mode) + " " + address;
  // A shop is known by its host, however its address was typed.
  std::string_view host = address;
  if (const std::size_t scheme = host.find("://"); scheme != std::string_view::npos)
    host.remove_prefix(scheme + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  Text lower(host);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return addressModeWord(mode) + " " + lower;
}

std::optional<CopiedItem> copiedItemOf(std::string_view csvRow, CsvLayout layout) {
  const HistoryColumns& columns = historyColumns(layout);
  std::vector<std::string> fields;
  // Only the first record of csvRow is read; anything after it is ignored.
  if (!takeRecord(csvRow, fields) || !columns.fits(fields)) return std::nullopt;
  return copiedItemOfFields(fields, columns);
}

std::vector<CopiedItem> copiedItemsOf(std::string_view csvBody, CsvLayout layout) {
  const HistoryColumns& columns = historyColumns(layout);
  std::vector<CopiedItem> items;
  std::vector<std::string> fields;
  while (takeRecord(csvBody, fields)) {
    // Rows that do not fit the layout are passed over without a trace.
    if (columns.fits(fields)) items.push_back(copiedItemOfFields(fields, columns));
  }
  return items;
}

std::vector<Text> historyCountLines(const HistoryCounts& counts) {
  std::vector<Text> lines;
  if (counts.filter == HistoryFilter::None) return lines;
  if (counts.filter == HistoryFilter::SkipCopied) {
    lines.push_back(skippedCopiedLine(counts.skippedRows));
  }
  if (counts.filter == HistoryFilter::OnlyChanged) {
    lines.push_back(historyChangesLine(counts.newRows, counts.changedRows, counts.unchangedRows));
  }
  // Either filter can add this line.
  if (counts.nothingToWrite) lines.push_back(nothingToWriteLine());
  return lines;
}

RunHistory::RunHistory(HistoryUse use, const Clock& clock) : m_use(std::move(use)), m_clock(clock) {}

Text RunHistory::warnOnce(const HistoryFailure& failure) {
  // The atomic exchange lets only the first failure of the run produce a line, whether it comes
  // from prepare or record and from whichever thread.
  if (m_warned.exchange(true)) return {};
  return historyUnusableLine(failure, m_use.path);
}

Text RunHistory::prepare(const std::vector<Text>& itemIds) {
  // Without a filter nothing is read: skips and unchanged answer false. record still writes
  // whenever a path is set.
  if (m_use.path.empty() || m_use.filter == HistoryFilter::None) return {};
  CopyHistory history;
  if (history.open(m_use.path, CopyHistory::Access::ReadOnly)) m_before = history.lastCopies(itemIds);
  if (history.failure()) {
    // A failed open or lookup leaves no partial snapshot, so the run goes on as if nothing had
    // been copied before.
    m_before.clear();
    return warnOnce(history.failure());
  }
  if (m_use.filter == HistoryFilter::SkipCopied) {
    m_skips.reserve(itemIds.size());
    // Flags are kept by list position, so an item listed twice is skipped at both rows.
    for (const Text& itemId : itemIds) m_skips.push_back(m_before.count(itemId) != 0);
  }
  return {};
}

bool RunHistory::skips(int row) const {
  // Row 0 or below fails the row >= 1 test before the wrapped index is used. Rows past the list
  // are never skipped.
  const auto index = static_cast<std::size_t>(row - 1);
  return row >= 1 && index < m_skips.size() && m_skips[index];
}

bool RunHistory::unchanged(const Text& itemId, std::string_view rowBeforePictures, CsvLayout layout) const {
  if (m_use.filter != HistoryFilter::OnlyChanged) return false;
  const auto before = m_before.find(itemId);
  // An item never copied counts as new. A row that fails to parse is written rather than left out.
  if (before == m_before.end()) return false;
  const std::optional<CopiedItem> now = copiedItemOf(rowBeforePictures, layout);
  return now && now->modified == before->second.modified && now->digest == before->second.digest;
}

HistoryCounts RunHistory::counts(std::string_view csvBody, CsvLayout layout, int skippedRows,
                                 int unchangedRows) const {
  HistoryCounts counts{.filter = m_use.filter, .skippedRows = skippedRows, .unchangedRows = unchangedRows};
  if (m_use.filter == HistoryFilter::None) return counts;
  for (const CopiedItem& item : copiedItemsOf(csvBody, layout)) {
    // Increments whichever counter the condition picks. Rows are judged against prepare's
    // snapshot, not against anything record has stored since.
    ++(m_before.count(item.itemId) != 0 ? counts.changedRows : counts.newRows);
  }
  return counts;
}

Text RunHistory::record(std::string_view csvBody, CsvLayout layout, const Text& savePath) {
  // Recording depends only on the path, not on the filter.
  if (m_use.path.empty()) return {};
  const std::vector<CopiedItem> items = copiedItemsOf(csvBody, layout);
  // An empty CSV body opens no history file at all.
  if (items.empty()) return {};
  CopyHistory history;
  // The copy time is whole seconds since the clock's epoch.
  const auto copiedAt = std::chrono::duration_cast<std::chrono::seconds>(m_clock.now().time_since_epoch()).count();
  // A failed open and a failed record both end in the same once-a-run warning.
  if (history.open(m_use.path) && history.record(m_use.source, savePath, copiedAt, items)) return {};
  return warnOnce(history.failure());
}

}  // namespace mirabex
