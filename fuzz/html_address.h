#pragma once

#include <string_view>

#include "toolkit/gbk_text.h"

namespace fuzzing {

// The five references that a description address may hold, with what an HTML reader makes of
// them in an attribute.
struct Reference {
  std::string_view written;
  char meant;
};
inline constexpr Reference kReferences[] = {
    {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};

// What an HTML reader takes an attribute value `written` to be, provided that every "&" in it
// begins one of kReferences and that no raw quote or angle bracket is in it (false otherwise):
// then these are the only references the reader's rules decode, and nothing ends the value early.
inline bool readAsHtmlAttribute(std::string_view written, mirabex::Text& read) {
  read.clear();
  for (std::size_t at = 0; at < written.size();) {
    const char c = written[at];
    if (c == '"' || c == '\'' || c == '<' || c == '>') return false;
    if (c != '&') {
      read += c;
      ++at;
      continue;
    }
    bool known = false;
    for (const Reference& reference : kReferences) {
      if (written.substr(at, reference.written.size()) == reference.written) {
        read += reference.meant;
        at += reference.written.size();
        known = true;
        break;
      }
    }
    if (!known) return false;
  }
  return true;
}

}  // namespace fuzzing
