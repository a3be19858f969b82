/*
 * Searches, splits, trims and changes the case of GBK text so that no match, cut or case change
 * lands on the second byte of a double-byte character. Every walk steps by gbkCharLength from a
 * position taken to be a character start. matchesAt is the shared test for one candidate position:
 * it compares bytes, optionally folding ASCII letter case, and requires the match to end on a
 * character boundary. findText is the primitive, and findLastText, containsText, replaceAllText,
 * TextAfterLast and splitText call it with a moving start.
 */
#include "toolkit/gbk_text.h"

#include <algorithm>

namespace mirabex {
namespace {

unsigned char lowerAscii(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// Compares `needle` with the text at `pos`, character by character, so that
// only single-byte letters are folded.
bool matchesAt(std::string_view text, std::size_t pos, std::string_view needle, LetterCase letterCase) {
  // Callers pass a pos no greater than text.size(), so the unsigned subtraction cannot wrap, and a
  // needle longer than the rest of the text fails here.
  if (text.size() - pos < needle.size()) return false;
  if (letterCase == LetterCase::Respect) {
    if (text.compare(pos, needle.size(), needle) != 0) return false;
  } else {
    std::size_t i = 0;
    while (i < needle.size()) {
      const auto a = static_cast<unsigned char>(text[pos + i]);
      const auto b = static_cast<unsigned char>(needle[i]);
      // Steps by the needle's characters, and a double-byte pair must match exactly, because its
      // trail byte may lie in 'A'-'Z' and folding it would equate different characters.
      const std::size_t length = gbkCharLength(needle, i);
      if (length == 2) {
        if (text[pos + i] != needle[i] || text[pos + i + 1] != needle[i + 1]) return false;
      } else if (lowerAscii(a) != lowerAscii(b)) {
        return false;
      }
      i += length;
    }
  }
  // The match must not end in the middle of a double-byte character of the text.
  std::size_t scan = pos;
  while (scan < pos + needle.size()) scan += gbkCharLength(text, scan);
  // Example: a one-byte needle that matches a lead byte whose pair continues in the text makes
  // scan jump to pos+2 rather than pos+1, so that hit is rejected.
  return scan == pos + needle.size();
}

}  // namespace

// A lead byte in the last position has no trail byte to pair with, so it counts as one byte and no
// walk steps past the end.
std::size_t gbkCharLength(std::string_view text, std::size_t pos) {
  if (pos + 1 < text.size() && isGbkLeadByte(static_cast<unsigned char>(text[pos]))) return 2;
  return 1;
}

std::size_t findText(std::string_view text, std::string_view needle, std::size_t from, LetterCase letterCase) {
  // An empty needle is never found, and `from` is taken as a character start because the boundary
  // walks begin there.
  if (needle.empty() || from > text.size() || text.size() - from < needle.size()) return kNotFound;
  if (letterCase == LetterCase::Respect) {
    // Find byte-wise, then accept a hit only when it starts on a character
    // boundary; the boundary walk only ever moves forward, so the whole search is linear.
    std::size_t boundary = from;
    std::size_t hit = text.find(needle, from);
    while (hit != kNotFound) {
      while (boundary < hit) boundary += gbkCharLength(text, boundary);
      if (boundary == hit && matchesAt(text, hit, needle, letterCase)) return hit;
      // The next byte-wise hit is searched one byte on, so a hit rejected for alignment does not
      // hide one that starts inside it.
      hit = text.find(needle, hit + 1);
    }
    return kNotFound;
  }
  for (std::size_t pos = from; pos + needle.size() <= text.size(); pos += gbkCharLength(text, pos)) {
    if (matchesAt(text, pos, needle, letterCase)) return pos;
  }
  return kNotFound;
}

std::size_t findLastText(std::string_view text, std::string_view needle, LetterCase letterCase) {
  std::size_t last = kNotFound;
  // Each search restarts one character past the last hit, so overlapping matches count: "aaa" with
  // "aa" finds 0, then 1, and returns 1.
  for (std::size_t pos = findText(text, needle, 0, letterCase); pos != kNotFound;
       pos = findText(text, needle, pos + gbkCharLength(text, pos), letterCase)) {
    last = pos;
  }
  return last;
}

bool containsText(std::string_view text, std::string_view needle, LetterCase letterCase) {
  return findText(text, needle, 0, letterCase) != kNotFound;
}

bool startsWithText(std::string_view text, std::string_view prefix, LetterCase letterCase) {
  return !prefix.empty() && matchesAt(text, 0, prefix, letterCase);
}

Text replaceAllText(std::string_view text, std::string_view from, std::string_view to, LetterCase letterCase) {
  if (from.empty()) return Text(text);
  Text result;
  result.reserve(text.size());
  std::size_t copied = 0;
  // Resuming at `copied` keeps replacements non-overlapping and never rescans the inserted text:
  // "aaa" with "aa" replaced by "b" gives "ba".
  for (std::size_t hit = findText(text, from, 0, letterCase); hit != kNotFound;
       hit = findText(text, from, copied, letterCase)) {
    result.append(text.substr(copied, hit - copied));
    result.append(to);
    copied = hit + from.size();
  }
  result.append(text.substr(copied));
  return result;
}

Text TextAfterLast(std::string_view text, std::string_view marker) {
  const std::size_t hit = findLastText(text, marker);
  // An absent or empty marker yields empty text rather than the whole input.
  if (hit == kNotFound) return {};
  return Text(text.substr(hit + marker.size()));
}

Text trimText(std::string_view text) {
  constexpr std::string_view kFullWidthSpace = "\xA1\xA1";
  std::size_t begin = 0;
  // Leading blanks are skipped from position 0, a character start, and each step of one or two
  // bytes keeps begin on a character start.
  while (begin < text.size()) {
    if (text[begin] == ' ') {
      ++begin;
    } else if (text.substr(begin, 2) == kFullWidthSpace) {
      begin += 2;
    } else {
      break;
    }
  }
  // Trailing spaces are found on whole characters so that a trail byte A1 is never split off.
  std::size_t end = begin;
  // end holds the position after the last non-blank character: "ab  " leaves end at 2, and a rest
  // made only of blanks leaves end at begin, giving empty text.
  std::size_t pos = begin;
  while (pos < text.size()) {
    const std::size_t length = gbkCharLength(text, pos);
    const std::string_view ch = text.substr(pos, length);
    pos += length;
    if (ch != " " && ch != kFullWidthSpace) end = pos;
  }
  return Text(text.substr(begin, end - begin));
}

Text removeSpaces(std::string_view text) {
  Text result;
  result.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = gbkCharLength(text, pos);
    // Only ASCII spaces are removed; full-width spaces stay, unlike in trimText.
    if (!(length == 1 && text[pos] == ' ')) result.append(text.substr(pos, length));
    pos += length;
  }
  return result;
}

std::vector<Text> splitText(std::string_view text, std::string_view separator) {
  std::vector<Text> members;
  // An empty separator returns the text whole as one member, or no members when the text is empty.
  if (separator.empty()) {
    if (!text.empty()) members.emplace_back(text);
    return members;
  }
  std::size_t start = 0;
  for (std::size_t hit = findText(text, separator, 0); hit != kNotFound;
       hit = findText(text, separator, start)) {
    members.emplace_back(text.substr(start, hit - start));
    start = hit + separator.size();
  }
  // Empty members before or between separators are kept, but one after a final separator is not:
  // "a,,b," split on "," gives "a", "", "b".
  if (start < text.size()) members.emplace_back(text.substr(start));
  return members;
}

Text toLowerAscii(std::string_view text) {
  Text result(text);
  for (std::size_t pos = 0; pos < result.size();) {
    const std::size_t length = gbkCharLength(result, pos);
    // Only single-byte characters change, so a trail byte that falls in 'A'-'Z' is left as it is.
    if (length == 1) result[pos] = static_cast<char>(lowerAscii(static_cast<unsigned char>(result[pos])));
    pos += length;
  }
  return result;
}

Text toUpperAscii(std::string_view text) {
  Text result(text);
  for (std::size_t pos = 0; pos < result.size();) {
    const std::size_t length = gbkCharLength(result, pos);
    const auto byte = static_cast<unsigned char>(result[pos]);
    // The same rule applies as in toLowerAscii: double-byte characters pass through unchanged.
    if (length == 1 && byte >= 'a' && byte <= 'z') result[pos] = static_cast<char>(byte - ('a' - 'A'));
    pos += length;
  }
  return result;
}

}  // namespace mirabex
