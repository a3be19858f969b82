#include "toolkit/pattern_matcher.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_text.h"

namespace mirabex {
namespace {

// The tables are written in UTF-8 for reading; every pattern, text and expected
// value goes through GBK, as the matcher's callers hand them over.
using testing::gbk;

// Every flag defaults to true, so {} in a case means case-insensitive, multiline and global; the
// order follows compile's arguments.
struct Options {
  bool ignoreCase = true;
  bool multiline = true;
  bool global = true;
};

// An empty matches list means execute must find nothing.
struct MatchCase {
  const char* name;
  std::string pattern;
  std::string text;
  Options options;
  // Per match: the whole match followed by each capturing group.
  std::vector<std::vector<std::string>> matches;
};

class PatternMatches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PatternMatches, FindsEveryMatchWithItsGroups) {
  const MatchCase& c = GetParam();
  PatternMatcher matcher;
  ASSERT_TRUE(matcher.compile(gbk(c.pattern), c.options.ignoreCase, c.options.multiline, c.options.global));
  ASSERT_EQ(matcher.compileError(), "");
  const int count = matcher.execute(gbk(c.text));
  ASSERT_EQ(count, static_cast<int>(c.matches.size()));
  EXPECT_EQ(matcher.matchCount(), count);
  for (int i = 1; i <= count; ++i) {
    const std::vector<std::string>& expected = c.matches[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(matcher.matchText(i), gbk(expected[0])) << "match " << i;
    for (std::size_t k = 1; k < expected.size(); ++k) {
      EXPECT_EQ(matcher.subMatch(i, static_cast<int>(k)), gbk(expected[k])) << "match " << i << " group " << k;
    }
  }
  // subMatchCount must equal the groups in the first expected match, and 0 when nothing matched,
  // however many groups the pattern has.
  const int groups = count == 0 ? 0 : static_cast<int>(c.matches[0].size()) - 1;
  EXPECT_EQ(matcher.subMatchCount(), groups);
}

// Written in upper case and lazy throughout, so it finds the lower-case tags only when case is
// ignored, and each match stops at the first closing quote and '>'.
const std::string kImgTag = "<IMG .*?\"http://(.*?)\".*?>";
// The second tag puts alt before src, so the lazy .*? has to skip attributes to reach the URL.
const std::string kTwoPictures =
    "<p><img src=\"http://img01.example.cn/a/b1.jpg\" width=\"750\"><br>"
    "<img alt=\"x\" src=\"http://img02.example.cn/c2.png\"></p>";
// Holds real line feeds, matched as plain characters; since dot stops at a line feed, each lazy
// group stays within one line.
const std::string kPermalink = "<a target=\"_blank\" href=\"(.*?)\" class=\"permalink\" style=\"\">\n(.*?)\n</a>";

// In EmptyMatchesAdvance on axxb the matches are empty at 0, xx from 1 to 3, empty at 3 before b
// and empty at the end, four in all; on the two Chinese characters the empty matches fall at bytes
// 0, 2 and 4, three rather than five. The code-point range leaves out the full-width comma and
// ASCII, and in GroupThatTookNoPart group 1 reads empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternMatches,
    ::testing::Values(
        MatchCase{"PictureTagsInLowerCase",
                  kImgTag,
                  kTwoPictures,
                  {},
                  {{"<img src=\"http://img01.example.cn/a/b1.jpg\" width=\"750\">", "img01.example.cn/a/b1.jpg"},
                   {"<img alt=\"x\" src=\"http://img02.example.cn/c2.png\">", "img02.example.cn/c2.png"}}},
        MatchCase{"GlobalOffTakesOnlyTheFirst",
                  kImgTag,
                  kTwoPictures,
                  {true, true, false},
                  {{"<img src=\"http://img01.example.cn/a/b1.jpg\" width=\"750\">", "img01.example.cn/a/b1.jpg"}}},
        MatchCase{"CaseMattersWhenAsked", kImgTag, kTwoPictures, {false, true, true}, {}},
        MatchCase{"DotStopsAtLineFeed", kImgTag, "<p><img \nsrc=\"http://img01.example.cn/a.jpg\"></p>", {}, {}},
        MatchCase{"DoubledQuotesOfBackground",
                  "background=\"\"http://(.*?)\"\"",
                  "<td background=\"\"http://img.example.cn/bg.gif\"\" width=1>",
                  {},
                  {{"background=\"\"http://img.example.cn/bg.gif\"\"", "img.example.cn/bg.gif"}}},
        MatchCase{"ChineseCharactersByCodePointRange",
                  "([\\u4e00-\\u9fa5])",
                  "http://shop.example.cn/宝贝，店a",
                  {},
                  {{"宝", "宝"}, {"贝", "贝"}, {"店", "店"}}},
        MatchCase{"ChineseLiteralInPattern",
                  "<strong>(.*?) 元</strong>",
                  "<strong>12.50 元</strong><strong>8 元</strong>",
                  {},
                  {{"<strong>12.50 元</strong>", "12.50"}, {"<strong>8 元</strong>", "8"}}},
        MatchCase{"UnicodeEscapeOfLiteral", "\\u5143", "价格 5 元", {}, {{"元"}}},
        // The GBK form of 昞 is 95 5C: its trail byte is a backslash, which must
        // not escape the closing parenthesis.
        MatchCase{"TrailByteIsNoEscape", "(昞)x", "a昞x", {}, {{"昞x", "昞"}}},
        MatchCase{"LetterCaseBeyondAscii", "Ω+", "ωΩω", {}, {{"ωΩω"}}},
        MatchCase{"LazyStopsAtFirstClose",
                  "<span class=\"c-price\">(.*?)</span>",
                  "<span class=\"c-price\">35.00</span> <span class=\"c-price\">128.00</span>",
                  {},
                  {{"<span class=\"c-price\">35.00</span>", "35.00"},
                   {"<span class=\"c-price\">128.00</span>", "128.00"}}},
        MatchCase{"LineFeedsWrittenIntoPattern",
                  kPermalink,
                  "<li><a target=\"_blank\" href=\"http://item.example.cn/1\" class=\"permalink\" style=\"\">\n"
                  "连衣裙\n</a></li>\n"
                  "<li><a target=\"_blank\" href=\"http://item.example.cn/2\" class=\"permalink\" style=\"\">\n"
                  "T恤\n</a></li>",
                  {},
                  {{"<a target=\"_blank\" href=\"http://item.example.cn/1\" class=\"permalink\" style=\"\">\n"
                    "连衣裙\n</a>",
                    "http://item.example.cn/1", "连衣裙"},
                   {"<a target=\"_blank\" href=\"http://item.example.cn/2\" class=\"permalink\" style=\"\">\n"
                    "T恤\n</a>",
                    "http://item.example.cn/2", "T恤"}}},
        MatchCase{"GroupThatTookNoPart", "(a)|(b)", "b", {}, {{"b", "", "b"}}},
        MatchCase{"CaretAtLineStartsWithMultiline", "^ab", "x\nab", {}, {{"ab"}}},
        MatchCase{"CaretOnlyAtTextStartWithoutMultiline", "^ab", "x\nab", {true, false, true}, {}},
        MatchCase{"EmptyMatchesAdvance", "x*", "axxb", {}, {{""}, {"xx"}, {""}, {""}}},
        // An empty match steps over a whole character, never into one.
        MatchCase{"EmptyMatchesStepOverChineseCharacters", "x*", "宝贝", {}, {{""}, {""}, {""}}}),
    [](const ::testing::TestParamInfo<MatchCase>& caseInfo) { return std::string(caseInfo.param.name); });

// Any read by a match or group number beyond what the last execute found gives an empty Text,
// whether before compile, after compile or after an execute that found nothing.
TEST(PatternMatcher, ReadsOutsideTheMatchListAreEmpty) {
  PatternMatcher matcher;
  // Before any compile or execute.
  EXPECT_EQ(matcher.execute("abc"), 0);
  EXPECT_EQ(matcher.pattern(), "");
  EXPECT_EQ(matcher.subMatch(1, 1), "");

  ASSERT_TRUE(matcher.compile("id=(\\d+)"));
  EXPECT_EQ(matcher.matchText(1), "");
  EXPECT_EQ(matcher.subMatchCount(), 0);

  ASSERT_EQ(matcher.execute("no identifier here"), 0);
  EXPECT_EQ(matcher.matchText(1), "");
  EXPECT_EQ(matcher.subMatch(1, 1), "");
  EXPECT_EQ(matcher.subMatchCount(), 0);

  ASSERT_EQ(matcher.execute("id=12&id=345"), 2);
  struct Read {
    int match;
    int group;
    const char* expected;
  };
  // Group 2 of a one-group pattern, group 0, match 0, match 3 and negative numbers all read empty;
  // group 0 is not the whole match.
  const Read reads[] = {{1, 1, "12"}, {2, 1, "345"}, {2, 2, ""}, {1, 0, ""}, {0, 1, ""}, {3, 1, ""}, {-1, -1, ""}};
  for (const Read& read : reads) {
    EXPECT_EQ(matcher.subMatch(read.match, read.group), read.expected) << read.match << "," << read.group;
  }
  EXPECT_EQ(matcher.matchText(0), "");
  EXPECT_EQ(matcher.matchText(3), "");
}

// A new compile clears the match list, so the old <b> match can no longer be read, while pattern
// reports the new text.
TEST(PatternMatcher, RecompileDropsThePreviousMatches) {
  PatternMatcher matcher;
  ASSERT_TRUE(matcher.compile("<b>(.*?)</b>"));
  ASSERT_EQ(matcher.execute("<b>one</b><i>two</i><i>three</i>"), 1);

  ASSERT_TRUE(matcher.compile("<i>(.*?)</i>"));
  EXPECT_EQ(matcher.pattern(), "<i>(.*?)</i>");
  EXPECT_EQ(matcher.matchCount(), 0);
  EXPECT_EQ(matcher.subMatch(1, 1), "");

  ASSERT_EQ(matcher.execute("<b>one</b><i>two</i><i>three</i>"), 2);
  EXPECT_EQ(matcher.subMatch(1, 1), "two");
  EXPECT_EQ(matcher.subMatch(2, 1), "three");
}

TEST(PatternMatcher, EachExecuteReadsItsOwnText) {
  PatternMatcher matcher;
  ASSERT_TRUE(matcher.compile("<i>(.*?)</i>"));
  ASSERT_EQ(matcher.execute(gbk("<i>宝贝</i>")), 1);
  // Same length, other bytes: nothing of the first text may show through.
  ASSERT_EQ(matcher.execute(gbk("<i>店铺</i>")), 1);
  EXPECT_EQ(matcher.subMatch(1, 1), gbk("店铺"));
  // An empty text finds nothing and drops the matches of the previous execute.
  ASSERT_EQ(matcher.execute(""), 0);
  EXPECT_EQ(matcher.matchText(1), "");
}

// A malformed pattern still makes compile return true; the failure shows only in compileError, and
// until a good compile execute finds nothing, subMatchCount stays 0 and replace returns the text
// unchanged.
TEST(PatternMatcher, RejectedPatternFindsNothingUntilRecompiled) {
  PatternMatcher matcher;
  ASSERT_TRUE(matcher.compile("<a href=\"(.*?\">"));
  EXPECT_NE(matcher.compileError(), "");
  EXPECT_EQ(matcher.pattern(), "<a href=\"(.*?\">");
  EXPECT_EQ(matcher.execute("<a href=\"x\">"), 0);
  EXPECT_EQ(matcher.subMatchCount(), 0);
  EXPECT_EQ(matcher.replace("<a href=\"x\">", "y"), "<a href=\"x\">");

  ASSERT_TRUE(matcher.compile("<a href=\"(.*?)\">"));
  EXPECT_EQ(matcher.compileError(), "");
  ASSERT_EQ(matcher.execute("<a href=\"x\">"), 1);
  EXPECT_EQ(matcher.subMatch(1, 1), "x");
}

// A matcher keeps patterns it compiled before; going back to one must behave as a fresh compile,
// its own flags, groups and errors included, whatever was compiled in between.
TEST(PatternMatcher, GoingBackToAnEarlierPatternBehavesAsAFreshCompile) {
  const Text text = "<B>one</B><i>two</i>";
  PatternMatcher matcher;
  // Three rounds bring each pattern back after others: the case-minding compile of the same text
  // must not reuse the ignore-case one, the bad pattern must report its error again, and the
  // three-group pattern must give three groups every time.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(matcher.compile("<b>(.*?)</b>"));
    ASSERT_EQ(matcher.execute(text), 1) << round;
    EXPECT_EQ(matcher.subMatch(1, 1), "one");

    ASSERT_TRUE(matcher.compile("<b>(.*?)</b>", false));  // the same text, but minding case
    EXPECT_EQ(matcher.execute(text), 0) << round;

    ASSERT_TRUE(matcher.compile("<a href=\"(.*?\">"));
    EXPECT_NE(matcher.compileError(), "") << round;
    EXPECT_EQ(matcher.execute(text), 0);

    ASSERT_TRUE(matcher.compile("(<(i)>)(.*?)</i>"));
    EXPECT_EQ(matcher.compileError(), "");
    ASSERT_EQ(matcher.execute(text), 1) << round;
    EXPECT_EQ(matcher.subMatchCount(), 3);
    EXPECT_EQ(matcher.subMatch(1, 3), "two");
  }
  // More patterns than it keeps, then the first one again.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(matcher.compile("x{" + std::to_string(i + 1) + "}"));
  // After the twenty distinct x{n} patterns, the first pattern must still compile and match.
  ASSERT_TRUE(matcher.compile("<b>(.*?)</b>"));
  ASSERT_EQ(matcher.execute(text), 1);
  EXPECT_EQ(matcher.subMatch(1, 1), "one");
}

// Alternation inside a repeated group backtracks through every repetition: this
// outgrows the JIT's default stack on a long line and must still match.
TEST(PatternMatcher, DeepBacktrackingOnALongLineStillMatches) {
  PatternMatcher matcher;
  ASSERT_TRUE(matcher.compile("(a|b)*c"));
  // 50000 pairs of ab plus c make a line of 100001 characters; the whole line has to match, and
  // group 1 holds the last repetition, b.
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "ab";
  text += "c";
  ASSERT_EQ(matcher.execute(text), 1);
  EXPECT_EQ(matcher.matchText(1).size(), text.size());
  EXPECT_EQ(matcher.subMatch(1, 1), "b");
}

struct ReplaceCase {
  const char* name;
  std::string pattern;
  bool global;
  std::string text;
  std::string replacement;
  std::string expected;
};

class PatternReplace : public ::testing::TestWithParam<ReplaceCase> {};

// replace honours the global flag given to compile.
TEST_P(PatternReplace, ReplacesMatches) {
  const ReplaceCase& c = GetParam();
  PatternMatcher matcher;
  ASSERT_TRUE(matcher.compile(gbk(c.pattern), true, true, c.global));
  EXPECT_EQ(matcher.replace(gbk(c.text), gbk(c.replacement)), gbk(c.expected));
}

// $n inserts group n, $& the match, $$ a dollar, $` the text before and $' the text after, so in
// ab-cd the dash becomes <ab|cd>. $2 of a one-group pattern and $0 stay as written, so $2$0$1 on a
// gives $2$0a.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternReplace,
    ::testing::Values(ReplaceCase{"GroupsSwapped", "(\\w+)=(\\w+)", true, "a=1;b=2", "$2=$1", "1=a;2=b"},
                      ReplaceCase{"OnlyFirstWithoutGlobal", "o", false, "foo", "0", "f0o"},
                      ReplaceCase{"WholeMatchAndDollar", "\\d+", true, "x12y", "[$&$$]", "x[12$]y"},
                      ReplaceCase{"BeforeAndAfter", "-", true, "ab-cd", "<$`|$'>", "ab<ab|cd>cd"},
                      ReplaceCase{"UnknownGroupKeptAsWritten", "(a)", true, "a", "$2$0$1", "$2$0a"},
                      ReplaceCase{"ChineseText", "元", true, "5元/件", "圆", "5圆/件"},
                      ReplaceCase{"NoMatchKeepsText", "z", true, "abc", "y", "abc"}),
    [](const ::testing::TestParamInfo<ReplaceCase>& caseInfo) { return std::string(caseInfo.param.name); });

// A copy keeps its own pattern and matches: recompiling the original leaves the copy reading one,
// and the copy runs its own execute. Moving carries the matches across; the moved-from matcher
// finds nothing until compiled again, and then x on xx gives two matches because global defaults
// to true.
TEST(PatternMatcher, CopiesAreIndependent) {
  PatternMatcher original;
  ASSERT_TRUE(original.compile("<i>(.*?)</i>"));
  ASSERT_EQ(original.execute("<i>one</i>"), 1);

  PatternMatcher copy(original);
  ASSERT_TRUE(original.compile("<b>(.*?)</b>"));
  EXPECT_EQ(copy.subMatch(1, 1), "one");
  EXPECT_EQ(copy.pattern(), "<i>(.*?)</i>");
  ASSERT_EQ(copy.execute("<i>two</i><i>three</i>"), 2);
  EXPECT_EQ(copy.subMatch(2, 1), "three");

  PatternMatcher moved(std::move(copy));
  EXPECT_EQ(moved.subMatch(1, 1), "two");
  EXPECT_EQ(copy.execute("<i>x</i>"), 0);  // NOLINT(bugprone-use-after-move): a moved-from matcher stays usable
  EXPECT_TRUE(copy.compile("x"));
  EXPECT_EQ(copy.execute("xx"), 2);
}

}  // namespace
}  // namespace mirabex
