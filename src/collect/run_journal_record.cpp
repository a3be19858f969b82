/*
 * Writes and reads the framed records of a journal's record file. A record starts with a header
 * line: '@', the payload's byte length, a space, then its checksum as 16 lowercase hex digits and
 * a newline. The payload follows as fields, each written as its byte count, a colon, the bytes and
 * a newline, so a field may hold newlines or '@'. A record that fails any length, checksum or
 * field check is dropped whole.
 */
#include "collect/run_journal_record.h"

#include <cstdint>
#include <string>
#include <utility>

namespace mirabex {
namespace {

constexpr std::string_view kRowKind = "row";
constexpr std::string_view kSessionKind = "session";
constexpr std::string_view kFinishedKind = "finished";
constexpr std::string_view kCopied = "copied";
constexpr std::string_view kLeftOut = "left out";

// Each byte is xored in and the hash multiplied, wrapping modulo 2^64; changing either constant
// would make every record already on disk fail its check and be skipped.
std::uint64_t checksum(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::string hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  // Digits are filled from the right, four bits at a time, always 16 of them with leading zeros:
  // 255 gives 00000000000000ff.
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

void appendField(Text& out, std::string_view bytes) {
  out += std::to_string(bytes.size());
  out += ':';
  out += bytes;
  out += '\n';
}

Text framed(std::string_view payload) {
  Text record = "@" + std::to_string(payload.size()) + " " + hex(checksum(payload)) + "\n";
  record += payload;
  return record;
}

Text kindRecord(std::string_view kind) {
  Text payload;
  appendField(payload, kind);
  return framed(payload);
}

// Digits up to `end`, nothing else; false on anything else or on overflow of a sane size.
bool readNumber(std::string_view text, std::size_t& at, char end, std::uint64_t& value, int base = 10) {
  value = 0;
  const std::size_t start = at;
  for (; at < text.size() && text[at] != end; ++at) {
    const char c = text[at];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    // A 17th digit is refused: 16 hex digits fill 64 bits exactly, and 16 decimal digits stay far
    // below the limit, so the value never wraps.
    if (at - start >= 16) return false;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  if (at == start || at >= text.size()) return false;
  ++at;
  return true;
}

class FieldReader {
 public:
  explicit FieldReader(std::string_view payload) : m_payload(payload) {}
  bool next(std::string_view& field) {
    std::uint64_t length = 0;
    if (!readNumber(m_payload, m_at, ':', length)) return false;
    // Both checks are written as subtractions so a huge length cannot overflow. The second keeps
    // one byte after the field for its newline, so the index below stays in range.
    if (length > m_payload.size() - m_at || m_payload.size() - m_at - length < 1) return false;
    field = m_payload.substr(m_at, length);
    m_at += length;
    if (m_payload[m_at] != '\n') return false;
    ++m_at;
    return true;
  }
  bool atEnd() const { return m_at == m_payload.size(); }

 private:
  std::string_view m_payload;
  std::size_t m_at = 0;
};

bool toInt(std::string_view text, int& value) {
  std::uint64_t number = 0;
  std::size_t at = 0;
  const std::string terminated = std::string(text) + "\n";
  // A newline is appended because readNumber needs an end character; the cap keeps the cast to int
  // in range.
  if (!readNumber(terminated, at, '\n', number) || number > 100000000) return false;
  value = static_cast<int>(number);
  return true;
}

bool parseRow(FieldReader& fields, FinishedRow& row) {
  std::string_view field;
  // Row numbers start at 1; a zero or non-numeric row field rejects the whole record.
  if (!fields.next(field) || !toInt(field, row.row) || row.row < 1) return false;
  if (!fields.next(field)) return false;
  row.itemId = Text(field);
  if (!fields.next(field)) return false;
  // Copied is what the CSV row says; only a row left out needs its word.
  row.leftOut = field == kLeftOut;
  if (!fields.next(field)) return false;
  row.reason = Text(field);
  if (!fields.next(field)) return false;
  row.csvRow = Text(field);
  int pictures = 0;
  if (!fields.next(field) || !toInt(field, pictures)) return false;
  for (int i = 0; i < pictures; ++i) {
    if (!fields.next(field)) return false;
    row.pictures.emplace_back(field);
  }
  // Extra fields after the counted pictures also reject the record.
  return fields.atEnd();
}

}  // namespace

Text journalRowRecord(const FinishedRow& row) {
  Text payload;
  payload.reserve(row.csvRow.size() + row.reason.size() + 64 + row.pictures.size() * 48);
  appendField(payload, kRowKind);
  appendField(payload, std::to_string(row.row));
  appendField(payload, row.itemId);
  appendField(payload, row.copied() ? kCopied : row.leftOut ? kLeftOut : std::string_view("failed"));
  appendField(payload, row.reason);
  appendField(payload, row.csvRow);
  appendField(payload, std::to_string(row.pictures.size()));
  for (const Text& picture : row.pictures) appendField(payload, picture);
  return framed(payload);
}

Text journalSessionRecord() { return kindRecord(kSessionKind); }

Text journalFinishedRecord() { return kindRecord(kFinishedKind); }

JournalRecords parseJournalRecords(std::string_view bytes) {
  JournalRecords records;
  // The record that starts at `at`, applied to `records` when whole; its end, or 0 when it is not.
  const auto readRecord = [&](std::size_t at) -> std::size_t {
    if (bytes[at++] != '@') return 0;
    std::uint64_t length = 0;
    std::uint64_t sum = 0;
    if (!readNumber(bytes, at, ' ', length) || !readNumber(bytes, at, '\n', sum, 16)) return 0;
    // A payload longer than the bytes left is a torn write at the end of the file.
    if (length > bytes.size() - at) return 0;
    const std::string_view payload = bytes.substr(at, length);
    if (checksum(payload) != sum) return 0;
    FieldReader fields(payload);
    std::string_view kind;
    if (!fields.next(kind)) return 0;
    if (kind == kRowKind) {
      FinishedRow row;
      if (!parseRow(fields, row)) return 0;
      const int number = row.row;
      // Assigning by row number keeps only the last outcome read for a row, so a row that ends
      // again in a later session replaces its earlier record.
      records.outcomes[number] = std::move(row);
    } else if (kind == kSessionKind) {
      // The last session or finished mark read decides finished; a session mark after a finished
      // one makes the run unfinished again.
      records.finished = false;
    } else if (kind == kFinishedKind) {
      records.finished = true;
    } else {
      return 0;
    }
    return at + length;
  };
  for (std::size_t at = 0; at < bytes.size();) {
    if (const std::size_t end = readRecord(at); end != 0) {
      // validLength moves only to the end of a whole record, so damage after the last good record
      // leaves it there.
      records.validLength = at = end;
      continue;
    }
    // A damaged record (a flipped byte, a torn write) costs that record alone: reading goes on at
    // the next one that is whole.
    at = bytes.find('@', at + 1);
    // Searching from at + 1 may land on an '@' inside a payload; that false start fails its checks
    // and the search goes on.
    if (at == std::string_view::npos) break;
  }
  return records;
}

}  // namespace mirabex
