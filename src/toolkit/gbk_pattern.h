#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "toolkit/gbk_text.h"

namespace mirabex {

// One argument of a pattern: GBK text as it is, or an integer in decimal.
class GbkArg {
 public:
  GbkArg(const Text& gbk) : m_text(gbk) {}
  GbkArg(std::string_view gbk) : m_text(gbk) {}
  GbkArg(const char* gbk) : m_text(gbk) {}
  template <std::integral Number>
    requires(!std::same_as<Number, bool> && !std::same_as<Number, char>)
  GbkArg(Number number) {
    const auto written = std::to_chars(m_digits.data(), m_digits.data() + m_digits.size(), number);
    m_digitCount = static_cast<std::size_t>(written.ptr - m_digits.data());
  }

  // The digits live in the argument itself, so a copy never points into the one it was copied from.
  std::string_view text() const {
    return m_digitCount > 0 ? std::string_view(m_digits.data(), m_digitCount) : m_text;
  }

 private:
  std::string_view m_text;
  std::array<char, 24> m_digits{};
  std::size_t m_digitCount = 0;
};

// A sentence written in UTF-8 with the placeholders %1 to %9, converted to GBK once, when made;
// keep it in a function-local static. Placeholders are one digit: "%10" is %1 followed by "0".
// A '%' without a digit 1-9 after it stays as written, and so does a placeholder with no argument.
// Arguments are put in as they are and never searched for placeholders themselves.
class GbkPattern {
 public:
  explicit GbkPattern(std::string_view utf8Pattern);

  Text format(std::initializer_list<GbkArg> args) const;

 private:
  // A literal run of the pattern, then the placeholder that follows it (kNoArgument after the last run).
  struct Piece {
    Text literal;
    int argument;
  };
  static constexpr int kNoArgument = -1;

  std::vector<Piece> m_pieces;
};

}  // namespace mirabex
