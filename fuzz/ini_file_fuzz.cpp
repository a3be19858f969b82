// Parses arbitrary bytes as an INI file, sets one value, writes the text and reads it back:
// the value set must read back, and every other key must keep its value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "toolkit/gbk_text.h"
#include "toolkit/ini_file.h"

namespace {

using mirabex::IniFile;
using mirabex::Text;

// Caps the section and key lines that are read. The probes number at most 32 × 32 = 1024 pairs.
constexpr std::size_t kMaxProbedLines = 64;

// Strips only spaces and tabs; a "\r" stays.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Name form used to spot the probe that names the key just set: trimmed and ASCII-lowercased.
Text nameKey(std::string_view name) { return mirabex::toLowerAscii(trimBlanks(name)); }

// Candidate (section, key) names taken loosely from the lines, so that the probes hit real keys.
std::vector<std::pair<Text, Text>> probesOf(std::string_view content) {
  std::vector<Text> sections;
  std::vector<Text> keys;
  std::size_t start = 0;
  while (start < content.size() && sections.size() + keys.size() < kMaxProbedLines) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = trimBlanks(content.substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line.front() == '[') {
      const std::size_t close = line.find(']');
      // An unclosed "[abc" takes the rest of its line as the section name.
      sections.emplace_back(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    } else if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
      // The key is the untrimmed text before the first "=". Lookup does its own matching.
      keys.emplace_back(line.substr(0, equals));
    }
  }
  std::vector<std::pair<Text, Text>> probes;
  // Every section is paired with every key, so lookups of keys that are absent from a section are
  // also checked to stay the same.
  for (const Text& section : sections) {
    for (const Text& key : keys) probes.emplace_back(section, key);
  }
  return probes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string section = provider.ConsumeRandomLengthString(64);
  const std::string key = provider.ConsumeRandomLengthString(64);
  const std::string value = provider.ConsumeRandomLengthString(128);
  const std::string content = provider.ConsumeRemainingBytesAsString();

  IniFile file = IniFile::parse(content);
  const Text before = file.content();
  // Writing what was read changes nothing further.
  FUZZ_CHECK(IniFile::parse(before).content() == before);

  const auto probes = probesOf(content);
  std::vector<Text> valuesBefore;
  // Values are read before setValue so that any side effects on other keys can be detected.
  for (const auto& [probeSection, probeKey] : probes) valuesBefore.push_back(file.value(probeSection, probeKey));

  // A refused set must leave the text untouched.
  if (!file.setValue(section, key, value)) {
    FUZZ_CHECK(file.content() == before);
    return 0;
  }
  const IniFile reread = IniFile::parse(file.content());
  FUZZ_CHECK(reread.hasKey(section, key));
  // The value must read back with its edge blanks removed. For example, " x\t" reads back as "x".
  FUZZ_CHECK(reread.value(section, key) == trimBlanks(value));
  for (std::size_t i = 0; i < probes.size(); ++i) {
    const auto& [probeSection, probeKey] = probes[i];
    // Skips the probe for the key just set, which is expected to have changed.
    if (nameKey(probeSection) == nameKey(section) && nameKey(probeKey) == nameKey(key)) continue;
    FUZZ_CHECK(reread.value(probeSection, probeKey) == valuesBefore[i]);
  }
  return 0;
}
