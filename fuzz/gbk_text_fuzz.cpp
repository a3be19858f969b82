// Checks the whole-character text operations against a plain reference that walks the
// character starts: a match never starts or ends inside a double-byte character.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "toolkit/gbk_text.h"

namespace {

using mirabex::kNotFound;
using mirabex::LetterCase;
using mirabex::Text;

// isStart[i]: a character starts at byte i; isStart[size] is true.
std::vector<bool> characterStarts(std::string_view text) {
  std::vector<bool> isStart(text.size() + 1, false);
  // Steps from one character start to the next by gbkCharLength. For example, "a\xB0\xA1b" marks
  // 0, 1 and 3, and the extra slot at size 4 is also marked. That slot lets callers test pos +
  // needle.size() up to the text's end.
  for (std::size_t pos = 0; pos < text.size(); pos += mirabex::gbkCharLength(text, pos)) isStart[pos] = true;
  isStart[text.size()] = true;
  return isStart;
}

// With Ignore, both sides are ASCII-lowercased before comparing, so only A-Z fold.
bool sameAt(std::string_view text, std::size_t pos, std::string_view needle, LetterCase letterCase) {
  const std::string_view part = text.substr(pos, needle.size());
  if (letterCase == LetterCase::Respect) return part == needle;
  return mirabex::toLowerAscii(part) == mirabex::toLowerAscii(needle);
}

// Brute force over byte positions. A position counts only when both the match's first byte and the
// byte after it are character starts. An empty needle never matches.
std::size_t referenceFind(std::string_view text, const std::vector<bool>& isStart, std::string_view needle,
                          std::size_t from, LetterCase letterCase) {
  if (needle.empty()) return kNotFound;
  for (std::size_t pos = from; pos + needle.size() <= text.size(); ++pos) {
    if (isStart[pos] && isStart[pos + needle.size()] && sameAt(text, pos, needle, letterCase)) return pos;
  }
  return kNotFound;
}

// Searches repeatedly, resuming one whole character after each hit so overlapping matches are
// found. For example, "aa" in "aaa" hits at 0 and then at 1. The final hit must equal
// findLastText.
void checkFind(std::string_view text, const std::vector<bool>& isStart, std::string_view needle,
               LetterCase letterCase) {
  std::size_t last = kNotFound;
  std::size_t from = 0;
  while (true) {
    const std::size_t hit = mirabex::findText(text, needle, from, letterCase);
    FUZZ_CHECK(hit == referenceFind(text, isStart, needle, from, letterCase));
    if (hit == kNotFound) break;
    last = hit;
    from = hit + mirabex::gbkCharLength(text, hit);
  }
  FUZZ_CHECK(mirabex::findLastText(text, needle, letterCase) == last);
  FUZZ_CHECK(mirabex::containsText(text, needle, letterCase) ==
             (referenceFind(text, isStart, needle, 0, letterCase) != kNotFound));
  // startsWithText is true only for a non-empty needle that matches at byte 0.
  FUZZ_CHECK(mirabex::startsWithText(text, needle, letterCase) ==
             (!needle.empty() && referenceFind(text, isStart, needle, 0, letterCase) == 0));
}

// Builds the expected result by replacing left to right without overlap, resuming after the
// replaced bytes. For example, "aa" to "b" in "aaa" gives "ba". An empty needle leaves the text
// unchanged.
void checkReplace(std::string_view text, const std::vector<bool>& isStart, std::string_view from,
                  std::string_view to, LetterCase letterCase) {
  Text expected;
  std::size_t copied = 0;
  for (std::size_t hit = referenceFind(text, isStart, from, 0, letterCase); hit != kNotFound;
       hit = referenceFind(text, isStart, from, copied, letterCase)) {
    expected.append(text.substr(copied, hit - copied));
    expected.append(to);
    copied = hit + from.size();
  }
  expected.append(text.substr(copied));
  FUZZ_CHECK(mirabex::replaceAllText(text, from, to, letterCase) == expected);
}

// Besides the join check, no member may contain the separator. For example, "a,b," split on ","
// gives "a" and "b", which join to "a,b" plus the trailing separator.
void checkSplit(std::string_view text, std::string_view separator) {
  const std::vector<Text> members = mirabex::splitText(text, separator);
  if (separator.empty()) {
    FUZZ_CHECK(members.size() == (text.empty() ? 0u : 1u));
    return;
  }
  Text joined;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) joined += separator;
    joined += members[i];
    FUZZ_CHECK(!mirabex::containsText(members[i], separator));
  }
  // Only an empty last member is dropped.
  FUZZ_CHECK(joined == text || joined + Text(separator) == text);
}

void checkTrim(std::string_view text) {
  // Reference: the characters from the first to the last that is neither " " nor A1 A1.
  std::size_t first = kNotFound;
  std::size_t end = 0;
  // Walks whole characters. first keeps the start of the first non-blank character and end keeps
  // the end of the last one. For example, " ab\xA1\xA1" gives "ab".
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = mirabex::gbkCharLength(text, pos);
    const std::string_view ch = text.substr(pos, length);
    pos += length;
    if (ch == " " || ch == "\xA1\xA1") continue;
    if (first == kNotFound) first = pos - length;
    end = pos;
  }
  const Text expected = first == kNotFound ? Text() : Text(text.substr(first, end - first));
  FUZZ_CHECK(mirabex::trimText(text) == expected);
}

void checkCase(std::string_view text, const std::vector<bool>& isStart) {
  const Text lower = mirabex::toLowerAscii(text);
  const Text upper = mirabex::toUpperAscii(text);
  // Case folding must never change the length.
  FUZZ_CHECK(lower.size() == text.size() && upper.size() == text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Trail bytes of double-byte characters are never folded.
    if (!isStart[i]) FUZZ_CHECK(lower[i] == text[i] && upper[i] == text[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // Input layout: one letter-case flag, a needle and a replacement of up to 8 bytes each, then the
  // text. Short needles make matches frequent.
  const LetterCase letterCase = provider.ConsumeBool() ? LetterCase::Ignore : LetterCase::Respect;
  const std::string needle = provider.ConsumeRandomLengthString(8);
  const std::string replacement = provider.ConsumeRandomLengthString(8);
  const std::string text = provider.ConsumeRemainingBytesAsString();
  const std::vector<bool> isStart = characterStarts(text);

  checkFind(text, isStart, needle, letterCase);
  checkReplace(text, isStart, needle, replacement, letterCase);
  checkSplit(text, needle);
  checkTrim(text);
  checkCase(text, isStart);
  // Must equal the bytes after the last whole-character match, or be empty when there is none. For
  // example, "a/b/c" with "/" gives "c".
  const Text after = mirabex::TextAfterLast(text, needle);
  const std::size_t last = mirabex::findLastText(text, needle);
  FUZZ_CHECK(after == (last == kNotFound ? Text() : text.substr(last + needle.size())));
  return 0;
}
