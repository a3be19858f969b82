#include "toolkit/gbk_pattern.h"

#include <utility>

#include "toolkit/gbk_codec.h"

namespace mirabex {

GbkPattern::GbkPattern(std::string_view utf8Pattern) {
  const Text gbk = utf8ToGbk(utf8Pattern);
  Text literal;
  // Whole characters: '%' and the digits are below 0x40, the lowest GBK trail byte, so neither can
  // be the second half of a character; stepping by characters keeps that true of any input.
  for (std::size_t at = 0; at < gbk.size();) {
    const std::size_t length = gbkCharLength(gbk, at);
    if (gbk[at] == '%' && at + 1 < gbk.size() && gbk[at + 1] >= '1' && gbk[at + 1] <= '9') {
      m_pieces.push_back({std::move(literal), gbk[at + 1] - '1'});
      literal.clear();
      at += 2;
      continue;
    }
    literal.append(gbk, at, length);
    at += length;
  }
  m_pieces.push_back({std::move(literal), kNoArgument});
}

Text GbkPattern::format(std::initializer_list<GbkArg> args) const {
  Text out;
  for (const Piece& piece : m_pieces) {
    out += piece.literal;
    if (piece.argument == kNoArgument) break;
    if (static_cast<std::size_t>(piece.argument) < args.size()) {
      out += args.begin()[piece.argument].text();
    } else {
      out += '%';
      out += static_cast<char>('1' + piece.argument);
    }
  }
  return out;
}

}  // namespace mirabex
