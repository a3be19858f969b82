/*
 * Tests the GBK codec. A known word makes a round trip through UTF-8 and UTF-16. A table of cases
 * checks that each character that can't be decoded or held becomes one '?'. A long mixed page is
 * converted both ways, and ConvertCodePage stops at an embedded zero. Each case carries UTF-16
 * input as little-endian byte pairs in a std::string, so one struct holds every direction.
 * converted() rebuilds the units and dispatches on Direction.
 */
#include "toolkit/gbk_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace mirabex {
namespace {

// "宝贝" in GBK and in UTF-8.
constexpr std::string_view kBaobeiGbk = "\xB1\xA6\xB1\xB4";
constexpr std::string_view kBaobeiUtf8 = "宝贝";

TEST(GbkCodec, RoundTripsChineseThroughUtf8AndUtf16) {
  EXPECT_EQ(gbkToUtf8(kBaobeiGbk), kBaobeiUtf8);
  EXPECT_EQ(utf8ToGbk(kBaobeiUtf8), kBaobeiGbk);
  EXPECT_EQ(gbkToUtf16(kBaobeiGbk), u"宝贝");
  EXPECT_EQ(utf16ToGbk(u"宝贝"), kBaobeiGbk);
}

enum class Direction { GbkToUtf8, Utf8ToGbk, Utf16ToGbk, Utf16ToUtf8 };

struct CodecCase {
  const char* name;
  Direction direction;
  std::string input;  // bytes; UTF-16 as little-endian pairs
  std::string expected;
};

// Low byte first: u'a' (0x0061) becomes "a\0". A case can then splice raw bytes, such as a lone
// surrogate, between converted characters.
std::string littleEndian(std::u16string_view units) {
  std::string bytes;
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// The inverse of littleEndian. An odd last byte is dropped, because the loop needs i + 1 inside
// the string.
std::u16string unitsOf(const std::string& bytes) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return units;
}

std::string converted(const CodecCase& c) {
  switch (c.direction) {
    case Direction::GbkToUtf8:
      return gbkToUtf8(c.input);
    case Direction::Utf8ToGbk:
      return utf8ToGbk(c.input);
    case Direction::Utf16ToGbk:
      return utf16ToGbk(unitsOf(c.input));
    case Direction::Utf16ToUtf8:
      return utf16ToUtf8(unitsOf(c.input));
  }
  // Not reached for the four listed directions. It gives the function a return on every path.
  return {};
}

// A long ASCII stretch, so that the ASCII around a character is copied apart from it.
const std::string kAscii(40, 'a');
// Used both as the character GBK refuses and as the UTF-8 expected from the surrogate pair
// U+1F600.
const std::string kEmojiUtf8 = "\xF0\x9F\x98\x80";  // U+1F600, which GBK cannot hold
const std::string kBaobei(kBaobeiUtf8);
const std::string kBaobeiInGbk(kBaobeiGbk);

class GbkCodecCases : public testing::TestWithParam<CodecCase> {};

// Every character that cannot be decoded or held costs one '?', and the text around it survives.
TEST_P(GbkCodecCases, ConvertsWithOneMarkPerRefusedCharacter) {
  EXPECT_EQ(converted(GetParam()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GbkCodecCases,
    testing::Values(CodecCase{"EmojiToGbk", Direction::Utf8ToGbk, "a" + kEmojiUtf8 + "b", "a?b"},
                    CodecCase{"TwoEmojiToGbk", Direction::Utf8ToGbk, kEmojiUtf8 + kEmojiUtf8, "??"},
                    CodecCase{"EmojiBetweenChinese", Direction::Utf8ToGbk, kBaobei + kEmojiUtf8 + kBaobei,
                              kBaobeiInGbk + "?" + kBaobeiInGbk},
                    CodecCase{"SurrogatePairToGbk", Direction::Utf16ToGbk, littleEndian(u"a\U0001F600b"), "a?b"},
                    CodecCase{"LoneHighSurrogate", Direction::Utf16ToGbk,
                              littleEndian(u"a") + "\x3D\xD8" + littleEndian(u"b"), "a?b"},
                    CodecCase{"LoneLowSurrogate", Direction::Utf16ToUtf8,
                              littleEndian(u"a") + std::string("\x00\xDE", 2) + littleEndian(u"b"), "a?b"},
                    CodecCase{"SurrogatePairToUtf8", Direction::Utf16ToUtf8, littleEndian(u"\U0001F600"),
                              kEmojiUtf8},
                    CodecCase{"CutUtf8Sequence", Direction::Utf8ToGbk,
                              "a\xE5\xAE"
                              "b",
                              "a?b"},
                    CodecCase{"CutUtf8AtTheEnd", Direction::Utf8ToGbk, "a\xF0\x9F\x98", "a?"},
                    CodecCase{"StrayContinuationBytes", Direction::Utf8ToGbk,
                              "a\x80\x80"
                              "b",
                              "a??b"},
                    CodecCase{"OverlongSlash", Direction::Utf8ToGbk, "\xC0\xAF", "??"},
                    CodecCase{"EncodedSurrogate", Direction::Utf8ToGbk, "\xED\xA0\x80", "???"},
                    CodecCase{"UndefinedGbkByte", Direction::GbkToUtf8,
                              "a\xFF"
                              "b",
                              "a?b"},
                    CodecCase{"GbkLeadByteAtEnd", Direction::GbkToUtf8, "a\xB1", "a?"},
                    CodecCase{"GbkByteBetweenCharacters", Direction::GbkToUtf8,
                              kBaobeiInGbk.substr(0, 2) + "\xFF" + kBaobeiInGbk.substr(2), "宝?贝"},
                    // Trail bytes in the ASCII range belong to their character, also next to a long ASCII run.
                    CodecCase{"GbkTrailByteInAsciiRange", Direction::GbkToUtf8, kAscii + "\x81\x40" + kAscii,
                              kAscii + "丂" + kAscii},
                    CodecCase{"GbkLeadByteBeforeBlank", Direction::GbkToUtf8, kAscii + "\x81 " + kAscii,
                              kAscii + "? " + kAscii},
                    CodecCase{"AsciiOnlyToGbk", Direction::Utf8ToGbk, kAscii + "<a href=\"x\">\r\n",
                              kAscii + "<a href=\"x\">\r\n"},
                    CodecCase{"AsciiOnlyToUtf8", Direction::GbkToUtf8, kAscii, kAscii},
                    CodecCase{"ChineseAtBothEnds", Direction::Utf8ToGbk, kBaobei + kAscii + kBaobei,
                              kBaobeiInGbk + kAscii + kBaobeiInGbk},
                    CodecCase{"ShortAsciiBetweenChinese", Direction::GbkToUtf8,
                              kBaobeiInGbk + "1/2" + kBaobeiInGbk, kBaobei + "1/2" + kBaobei},
                    CodecCase{"BrokenUtf8BeforeLongAscii", Direction::Utf8ToGbk, "\xE5\xAE" + kAscii + "\xE5",
                              "?" + kAscii + "?"}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

// A large mixed page converts the same in both directions whatever the lengths of its runs.
TEST(GbkCodec, MixedPageRoundTrips) {
  // i % 37 cycles the run of 'x' through lengths 0 to 36 over the 2000 pieces, and the decimal
  // index changes the tail of each piece.
  std::string utf8;
  for (int i = 0; i < 2000; ++i) {
    utf8 += std::string(static_cast<std::size_t>(i % 37), 'x') + kBaobei + "<" + std::to_string(i) + ">";
  }
  const Text gbk = utf8ToGbk(utf8);
  EXPECT_EQ(gbkToUtf8(gbk), utf8);
  // The UTF-8 source holds no '?', so any '?' here would be a character refused on the way to GBK.
  EXPECT_EQ(gbk.find('?'), Text::npos);
}

TEST(GbkCodec, ConvertCodePageReadsUpToTheFirstZero) {
  // The explicit length 5 keeps the zero and "tail" in the input. The expected result has only the
  // word, so the conversion stops at the zero.
  const std::string input = std::string(kBaobeiUtf8) + std::string("\0tail", 5);
  EXPECT_EQ(ConvertCodePage(input, 65001, 936), kBaobeiGbk);
  EXPECT_EQ(ConvertCodePage(kBaobeiGbk, 936, 65001), kBaobeiUtf8);
  // Empty input gives empty output.
  EXPECT_EQ(ConvertCodePage("", 65001, 936), "");
}

}  // namespace
}  // namespace mirabex
