/*
 * Keeps an INI file as its ordered lines, each tagged at parse time as a section header, a key
 * line or neither, so an edit changes one line and writes the rest back as it was. Lookups trim
 * blanks and compare names ignoring ASCII case. A key belongs to the nearest header above it, so
 * keys before the first header are found by no lookup. setValue refuses names and values that
 * would not read back the same, then replaces the key line, adds it to its section, or appends a
 * new section. Lines are written back joined with CRLF.
 */
#include "toolkit/ini_file.h"

#include <utility>

namespace mirabex {
namespace {

// Spaces and tabs only; both lie below every GBK trail byte, so cutting them at
// either end cannot split a character.
std::string_view trimBlanks(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) ++first;
  std::size_t last = text.size();
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return text.substr(first, last - first);
}

// Sizes are compared first to skip the lowering on most mismatches.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && toLowerAscii(a) == toLowerAscii(b);
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

// A line starting with '[' but lacking ']' is neither a section nor a key; ';' starts a comment; a
// key needs '=' and is named by what precedes the first one. For example, "  Port = 80 " is key
// "Port", and "[net" is neither.
IniFile::Line IniFile::classify(Text text) {
  Line line;
  const std::string_view body = trimBlanks(text);
  if (!body.empty() && body.front() == '[') {
    // ']' can be the trail byte of a double-byte character, so search whole characters.
    const std::size_t close = findText(body, "]", 1);
    if (close != kNotFound) {
      line.isSection = true;
      // Text after ']' is ignored: "[net] ; x" names section "net".
      line.section = Text(trimBlanks(body.substr(1, close - 1)));
    }
  } else if (!body.empty() && body.front() != ';') {
    // '=' lies below every GBK trail byte, so a plain byte search cannot hit the middle of a
    // character.
    const std::size_t equals = body.find('=');
    if (equals != std::string_view::npos) {
      line.isKey = true;
      line.key = Text(trimBlanks(body.substr(0, equals)));
    }
  }
  line.text = std::move(text);
  return line;
}

IniFile IniFile::parse(std::string_view content) {
  IniFile file;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    // A last line without a newline still counts, and a trailing newline adds no empty line, so
    // content() gives back the same lines.
    if (end == std::string_view::npos) end = content.size();
    std::string_view raw = content.substr(start, end - start);
    // Strips CR so CRLF and LF files parse alike.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    file.m_lines.push_back(classify(Text(raw)));
    start = end + 1;
  }
  return file;
}

bool IniFile::tryLoad(const Text& path, IniFile& out) {
  Bytes content;
  // An unreadable file yields an empty IniFile; that is success only when the file does not exist,
  // so a file that exists but failed to read is reported and not overwritten.
  if (!readWholeFile(path, content)) {
    out = IniFile();
    return !fileExists(path);
  }
  out = parse(content);
  return true;
}

IniFile IniFile::load(const Text& path) {
  IniFile file;
  // The failure flag is dropped: an unreadable file reads as empty.
  tryLoad(path, file);
  return file;
}

std::size_t IniFile::findSection(std::string_view section) const {
  const std::string_view name = trimBlanks(section);
  for (std::size_t i = 0; i < m_lines.size(); ++i) {
    // The first header with the name wins, so keys under a repeated section are read and written
    // in its first copy.
    if (m_lines[i].isSection && sameName(m_lines[i].section, name)) return i;
  }
  return kNotFound;
}

std::size_t IniFile::findKey(std::size_t sectionLine, std::string_view key) const {
  const std::string_view name = trimBlanks(key);
  // Stops at the next header, so a key is looked up only within its own section; the first match
  // wins.
  for (std::size_t i = sectionLine + 1; i < m_lines.size() && !m_lines[i].isSection; ++i) {
    if (m_lines[i].isKey && sameName(m_lines[i].key, name)) return i;
  }
  return kNotFound;
}

bool IniFile::hasKey(std::string_view section, std::string_view key) const {
  const std::size_t sectionLine = findSection(section);
  return sectionLine != kNotFound && findKey(sectionLine, key) != kNotFound;
}

Text IniFile::value(std::string_view section, std::string_view key) const {
  const std::size_t sectionLine = findSection(section);
  if (sectionLine == kNotFound) return Text();
  const std::size_t keyLine = findKey(sectionLine, key);
  if (keyLine == kNotFound) return Text();
  const Text& text = m_lines[keyLine].text;
  // Everything after the first '=', trimmed: "a = b=c" gives "b=c".
  return Text(trimBlanks(std::string_view(text).substr(text.find('=') + 1)));
}

bool IniFile::setValue(std::string_view section, std::string_view key, std::string_view value) {
  const std::string_view sectionName = trimBlanks(section);
  const std::string_view keyName = trimBlanks(key);
  // A line break, or a name that reads back as something else, would let a value
  // plant or hide other keys.
  if (sectionName.empty() || keyName.empty() || hasLineBreak(sectionName) || hasLineBreak(keyName) ||
      hasLineBreak(value) || containsText(sectionName, "]") || keyName.find('=') != std::string_view::npos ||
      keyName.front() == ';' || keyName.front() == '[') {
    return false;
  }
  // A name ending in a lead byte would take the ']' into its last character, and the header
  // would not read back as a section.
  Text headerText(1, '[');
  headerText.append(sectionName).append("]");
  Line header = classify(headerText);
  if (!header.isSection || header.section != sectionName) return false;
  Text keyLineText = Text(keyName) + "=" + Text(value);

  const std::size_t sectionLine = findSection(sectionName);
  // A section not yet in the file is appended at the end with its key.
  if (sectionLine == kNotFound) {
    m_lines.push_back(std::move(header));
    m_lines.push_back(classify(std::move(keyLineText)));
    return true;
  }
  const std::size_t keyLine = findKey(sectionLine, keyName);
  if (keyLine != kNotFound) {
    // The whole line is rebuilt, dropping any spacing the old line had.
    m_lines[keyLine] = classify(std::move(keyLineText));
    return true;
  }
  // After the section's last non-blank line, so that blank lines separating it
  // from the next section stay where they are.
  std::size_t insertAt = sectionLine + 1;
  // For example, a header at 0, a key at 1, a blank at 2 and the next header at 3 give insertAt 2,
  // so the new key goes before the blank.
  for (std::size_t i = sectionLine + 1; i < m_lines.size() && !m_lines[i].isSection; ++i) {
    if (!trimBlanks(m_lines[i].text).empty()) insertAt = i + 1;
  }
  m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), classify(std::move(keyLineText)));
  return true;
}

Text IniFile::content() const {
  Text out;
  for (const Line& line : m_lines) {
    out += line.text;
    // Every line, the last included, ends in CRLF.
    out += "\r\n";
  }
  return out;
}

bool IniFile::save(const Text& path, const FileWriter& writer) const {
  return writer.writeWholeFile(path, content());
}

Text readIniValue(const Text& path, std::string_view section, std::string_view key) {
  return IniFile::load(path).value(section, key);
}

bool writeIniValue(const Text& path, std::string_view section, std::string_view key, std::string_view value,
                   const FileWriter& writer) {
  IniFile file;
  // A missing file starts empty; one that exists but cannot be read is left untouched.
  if (!IniFile::tryLoad(path, file)) return false;
  // Nothing is written when setValue refuses the name or value.
  return file.setValue(section, key, value) && file.save(path, writer);
}

}  // namespace mirabex
