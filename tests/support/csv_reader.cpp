/*
 * Reads CSV text in one pass over its characters. A few flags track whether the reader is at the
 * start of a field and whether a record has begun, and a quoted field is consumed by an inner
 * loop. readCsvStrict returns nullopt on the first malformed spot. parseCsv turns that into an
 * empty list. pythonFieldCounts runs Python's csv module on a file as a second, independent reader
 * and collects its per-record field counts.
 */
#include "support/csv_reader.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/scratch_folder.h"
#include "support/test_text.h"

namespace mirabex::testing {

std::optional<CsvRecords> readCsvStrict(std::string_view text) {
  CsvRecords records;
  std::vector<std::string> record;
  std::string field;
  std::size_t i = 0;
  // Only at a field's start does a quote open a quoted field; a quote later in a bare field is an
  // error.
  bool atFieldStart = true;
  // Keeps a final line end from adding an empty record: "a\n" gives one record, not two.
  bool recordStarted = false;
  auto endField = [&] {
    record.push_back(field);
    field.clear();
    atFieldStart = true;
  };
  while (i < text.size()) {
    const char c = text[i];
    recordStarted = true;
    if (atFieldStart && c == '"') {
      ++i;
      for (;;) {
        if (i >= text.size()) return std::nullopt;
        if (text[i] == '"') {
          // A doubled quote inside quotes stands for one quote: "a""b" reads as a"b.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
      if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') return std::nullopt;
      atFieldStart = false;
      continue;
    }
    atFieldStart = false;
    if (c == ',') {
      endField();
      ++i;
    } else if (c == '\r' || c == '\n') {
      // CR LF counts as one line end. A blank line still ends a record, with one empty field.
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      endField();
      records.push_back(std::move(record));
      record.clear();
      recordStarted = false;
    } else if (c == '"') {
      return std::nullopt;
    } else {
      field += c;
      ++i;
    }
  }
  // Text with no final line end still yields its last record: "a,b" gives [["a","b"]]. Empty text
  // gives no records.
  if (recordStarted) {
    endField();
    records.push_back(std::move(record));
  }
  return records;
}

CsvRecords parseCsv(std::string_view text) { return readCsvStrict(text).value_or(CsvRecords{}); }

std::vector<int> pythonFieldCounts(const std::filesystem::path& csvFile) {
  // An empty result lets callers skip the comparison when python3 or its csv module is missing.
  if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0) return {};
  const ScratchFolder scratch("mirabex-pycsv");
  const std::filesystem::path script = scratch.fsPath() / "fields.py";
  writeBytes(script,
             "import csv, sys\n"
             "with open(sys.argv[1], encoding='gbk', newline='') as f:\n"
             "    for row in csv.reader(f, strict=True):\n"
             "        print(len(row))\n");
  const std::filesystem::path out = scratch.fsPath() / "fields.txt";
  const std::string command =
      "python3 '" + script.string() + "' '" + csvFile.string() + "' > '" + out.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {-1};
  std::vector<int> counts;
  std::istringstream lines(readBytes(out));
  // One count per printed line, in record order.
  for (int count = 0; lines >> count;) counts.push_back(count);
  return counts;
}

}  // namespace mirabex::testing
