/*
 * Splits CSV text into records of fields, or gives nullopt when a quote is out of place. A quoted
 * field is read whole by the inner loop, and bare characters are taken one at a time. endField and
 * the record push close fields and records as separators and line ends arrive.
 */
#include "strict_csv_reader.h"

namespace mirabex {

std::optional<std::vector<std::vector<std::string>>> readCsv(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  std::size_t i = 0;
  bool atFieldStart = true;
  // Resets atFieldStart, so the next character decides afresh whether a quoted field begins.
  auto endField = [&] {
    record.push_back(field);
    field.clear();
    atFieldStart = true;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (atFieldStart && c == '"') {
      ++i;
      for (;;) {
        if (i >= text.size()) return std::nullopt;
        if (text[i] == '"') {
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
      // A CRLF pair is one line end, so "a\r\nb" gives two records, not three.
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      endField();
      records.push_back(record);
      record.clear();
    } else if (c == '"') {
      return std::nullopt;
    } else {
      field += c;
      ++i;
    }
  }
  // Closes a last record that has no line end, so "a," gives ["a",""]. Text ending in a line end,
  // or empty text, adds no record here.
  if (!atFieldStart || !record.empty()) {
    endField();
    records.push_back(record);
  }
  return records;
}

}  // namespace mirabex
