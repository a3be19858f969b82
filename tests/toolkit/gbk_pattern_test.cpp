/*
 * Tests GbkPattern, which turns a UTF-8 pattern into GBK and fills placeholders made of '%' and
 * one digit from 1 upwards. The table cases check that arguments are inserted and never scanned
 * again, and that missing arguments, %0, and a lone '%' stay literal. formatted() spreads each
 * case's argument vector into the braced list that format takes. Two further tests cover integers
 * printed in decimal and a copied argument that keeps its own text.
 */
#include "toolkit/gbk_pattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirabex {
namespace {

struct PatternCase {
  const char* name;
  const char* utf8Pattern;
  std::vector<std::string> args;  // GBK
  std::string expected;           // GBK
};

// format takes a braced list, so each argument count needs its own call. The default branch passes
// only the first three, and no case uses more.
Text formatted(const GbkPattern& pattern, const std::vector<std::string>& args) {
  switch (args.size()) {
    case 0:
      return pattern.format({});
    case 1:
      return pattern.format({args[0]});
    case 2:
      return pattern.format({args[0], args[1]});
    default:
      return pattern.format({args[0], args[1], args[2]});
  }
}

class GbkPatternFormat : public testing::TestWithParam<PatternCase> {};

TEST_P(GbkPatternFormat, SubstitutesPlaceholdersOnly) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(formatted(GbkPattern(c.utf8Pattern), c.args), c.expected);
}

// "第：" is B5 DA A3 BA in GBK, "宝贝" B1 A6 B1 B4.
INSTANTIATE_TEST_SUITE_P(
    Cases, GbkPatternFormat,
    testing::Values(
        PatternCase{"ChineseAroundPlaceholders", "第：%1/%2", {"3", "9"}, "\xB5\xDA\xA3\xBA" "3/9"},
        PatternCase{"OrderAndRepetition", "%2-%1-%2", {"a", "b"}, "b-a-b"},
        PatternCase{"OneDigitOnly", "%10", {"x"}, "x0"},
        PatternCase{"ArgumentNamingAPlaceholderStaysLiteral", "%1%2", {"%2", "y"}, "%2y"},
        PatternCase{"ArgumentWithPercent", "%1%", {"50"}, "50%"},
        PatternCase{"EmptyArgument", "[%1]", {""}, "[]"},
        PatternCase{"MissingArgumentStaysAsWritten", "%1 %3", {"a", "b"}, "a %3"},
        PatternCase{"PercentWithoutDigitStays", "%0 % 100%", {"a"}, "%0 % 100%"},
        PatternCase{"GbkArgumentKeptWhole", "%1 %2", {"\xB1\xA6\xB1\xB4", "x"}, "\xB1\xA6\xB1\xB4 x"},
        // A lead byte with nothing after it at the end of an argument must not swallow the next
        // placeholder: arguments are put in, never read again.
        PatternCase{"DanglingLeadByteInArgument", "%1%2", {"\x81", "x"}, "\x81x"},
        PatternCase{"NoPlaceholders", "宝贝", {}, "\xB1\xA6\xB1\xB4"}),
    [](const testing::TestParamInfo<PatternCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(GbkPattern, IntegersInDecimal) {
  static const GbkPattern pattern("%1 %2 %3 %4");
  // The largest uint64 must print in full, not as a negative value. The second call mixes Text,
  // int, char pointer and string_view arguments in one list.
  EXPECT_EQ(pattern.format({-5, 0, std::uint64_t{18446744073709551615u}, 404L}), "-5 0 18446744073709551615 404");
  EXPECT_EQ(pattern.format({Text("id"), 7, "[", std::string_view("]")}), "id 7 [ ]");
}

TEST(GbkPattern, CopiedNumberOutlivesItsOriginal) {
  // The copy still reads "12345" after the optional is reset, so a number argument owns its digits
  // rather than pointing into the original.
  std::optional<GbkArg> original(12345);
  const GbkArg copy = *original;
  original.reset();
  EXPECT_EQ(copy.text(), "12345");
}

}  // namespace
}  // namespace mirabex
