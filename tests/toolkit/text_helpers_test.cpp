/*
 * Checks the text helpers against fixed expected outputs: MD5 digests and their short form,
 * upper-case hex, image-type sniffing from leading bytes, percent-encoding of every byte, Unix
 * time from a fixed local clock, case-blind cutting between markers, and conversion of XML bytes
 * declared or forced as UTF-8 into GBK. Most checks are parameterized tables whose named rows
 * become the gtest names, so a failing row shows by its name. Expected strings holding Chinese are
 * built with gbk(), so GBK bytes are compared rather than the source file's own encoding.
 */
#include "toolkit/text_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/test_text.h"

namespace mirabex {
namespace {

using testing::gbk;

// One row of the digest table: the bytes to hash and the 32 lower-case hex digits expected for
// them.
struct Md5Case {
  std::string input;
  std::string digest;
};

class Md5Suite : public ::testing::TestWithParam<Md5Case> {};

// Md5Text with one argument gives the full lower-case digest, which is the form each table row
// holds.
TEST_P(Md5Suite, MatchesTheReferenceDigest) { EXPECT_EQ(Md5Text(GetParam().input), GetParam().digest); }

// The test suite of RFC 1321, appendix A.5.
INSTANTIATE_TEST_SUITE_P(
    Rfc1321, Md5Suite,
    ::testing::Values(Md5Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
                      Md5Case{"a", "0cc175b9c0f1b6a831c399e269772661"},
                      Md5Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                      Md5Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                      Md5Case{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
                      Md5Case{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                              "d174ab98d277d9f5a5611c2c9f419d9f"},
                      Md5Case{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                              "57edf4a22be3c955ac49da2e2107b67a"},
                      // The GBK bytes of 宝贝 are hashed as they are, not as UTF-8.
                      Md5Case{"\xB1\xA6\xB1\xB4", "231e21ac3661871b543342eaa41bbb1e"}));

TEST(Md5Text, ShortFormIsTheMiddleSixteenDigits) {
  // With true, Md5Text keeps digits 9 to 24 of the full digest: for "abc",
  // 900150983cd24fb0d6963f7d28e17f72 loses its first and last eight digits, leaving
  // 3cd24fb0d6963f7d.
  EXPECT_EQ(Md5Text("abc", true), "3cd24fb0d6963f7d");
  EXPECT_EQ(Md5Text("", true), "8f00b204e9800998");
}

TEST(HexOfBytes, TwoUpperCaseDigitsPerByte) {
  // The length 4 is passed so the leading zero byte is kept instead of ending the literal, and the
  // lower-case 7f input still comes out as 7F.
  EXPECT_EQ(HexOfBytes(std::string("\x00\x0A\xFF\x7f", 4)), "000AFF7F");
  EXPECT_EQ(HexOfBytes(""), "");
}

// One sniffing row: the name used for the test name, the leading bytes handed in, and the expected
// type word or unknown-format message.
struct ImageCase {
  const char* name;
  std::string head;
  std::string type;
};

class ImageTypes : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageTypes, FromTheFirstBytes) { EXPECT_EQ(ImageTypeOf(GetParam().head), GetParam().type); }

// Prefix of every unknown result; the hex of at most the first ten input bytes follows it, and
// empty input leaves the prefix alone.
const std::string kUnknown = gbk("你杯具了 无法识别 特征码:");

// A 1 x 1 bitmap's file and info headers, with the reserved words and the pixel offset at `offset`.
std::string bitmapHead(std::uint32_t infoSize = 40, std::uint32_t reserved = 0, std::uint32_t offset = 54) {
  // Builds 18 bytes, "BM" and then four little-endian 32-bit words: 58, reserved, offset and
  // infoSize. The unknown rows show only ten of them, so bitmapHead(40, 7) reads
  // 424D3A00000007000000, the 58 as 3A000000 and then the reserved word.
  std::string head("BM");
  for (const std::uint32_t value : {58u, reserved, offset, infoSize}) {
    // Each word is written lowest byte first by shifting 0, 8, 16 and 24 bits.
    for (int i = 0; i < 4; ++i) head.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  return head;
}

// The whole eight-byte PNG signature; PngCutShort drops its last byte to show seven are not
// enough.
const std::string kPng = "\x89PNG\r\n\x1A\n";

// Only a whole signature at the very first byte makes a picture: pages, text and the formats the
// marketplace never serves are unknown.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageTypes,
    ::testing::Values(
        ImageCase{"Jpeg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), "jpg"},
        ImageCase{"Gif89a", std::string("GIF89a\x10\x00\x10\x00", 10), "gif"},
        ImageCase{"Gif87a", "GIF87a", "gif"}, ImageCase{"Png", kPng, "png"}, ImageCase{"Bmp", bitmapHead(), "bmp"},
        ImageCase{"BmpVersion5Header", bitmapHead(124, 0, 138), "bmp"},
        ImageCase{"TiffMotorola", std::string("MM\x00\x2A", 4), "tiff"},
        ImageCase{"TiffIntel", std::string("II\x2A\x00", 4), "tiff"},
        ImageCase{"WebP", std::string("RIFF\x24\x08\x00\x00WEBPVP8 ", 16), "webp"},
        ImageCase{"PageAfterALineBreak", "\r\n<!DOCTYPE html>", kUnknown + "0D0A3C21444F43545950"},
        ImageCase{"PageAfterBlanks", "  \xFF\xD8\xFF\xE0", kUnknown + "2020FFD8FFE0"},
        ImageCase{"LineFeedOnceReadAsPcx", "\x0A\x05\x01\x08", kUnknown + "0A050108"},
        ImageCase{"TextStartingBm", "BMW X5 for sale", kUnknown + "424D5720583520666F72"},
        ImageCase{"BmpWithUnknownInfoSize", bitmapHead(41), kUnknown + "424D3A00000000000000"},
        ImageCase{"BmpWithReservedWordsSet", bitmapHead(40, 7), kUnknown + "424D3A00000007000000"},
        ImageCase{"BmpPixelsInsideTheHeader", bitmapHead(40, 0, 20), kUnknown + "424D3A00000000000000"},
        ImageCase{"BmpCutShort", bitmapHead().substr(0, 16), kUnknown + "424D3A00000000000000"},
        ImageCase{"TextStartingIi", "II was here", kUnknown + "49492077617320686572"},
        ImageCase{"JpegStartOnly", std::string("\xFF\xD8", 2), kUnknown + "FFD8"},
        ImageCase{"PngCutShort", kPng.substr(0, 7), kUnknown + "89504E470D0A1A"},
        ImageCase{"RiffWave", std::string("RIFF\x24\x08\x00\x00WAVE", 12), kUnknown + "52494646240800005741"},
        ImageCase{"Tga", std::string("\x00\x00\x02\x00\x00\x00\x00\x00", 8), kUnknown + "0000020000000000"},
        ImageCase{"Icon", std::string("\x00\x00\x01\x00\x01\x00\x20\x20\x00\x00", 10),
                  kUnknown + "00000100010020200000"},
        ImageCase{"UnknownShowsOnlyTenBytes", "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C",
                  kUnknown + "0102030405060708090A"},
        ImageCase{"Empty", "", kUnknown}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

// Every byte becomes '%' and two upper-case hex digits, letters and unreserved marks included, so
// the output is three times the input length.
TEST(UrlEncodeAll, EncodesEveryByte) {
  // The literal is split because a hex escape swallows every following hex digit: "\xB4a" would be
  // one escape, not a GBK byte then the letter a.
  EXPECT_EQ(UrlEncodeAll("\xB1\xA6\xB1\xB4"
                         "a"),
            "%B1%A6%B1%B4%61");
  EXPECT_EQ(UrlEncodeAll("a b"), "%61%20%62");
  EXPECT_EQ(UrlEncodeAll("-_.~/"), "%2D%5F%2E%7E%2F");
  EXPECT_EQ(UrlEncodeAll(""), "");
}

// One clock row: the local date-time the clock reports, filled as year, month, day, hour, minute,
// second and millisecond, with the expected second and millisecond texts.
struct UnixTimeCase {
  const char* name;
  DateTime local;
  std::string seconds;
  std::string milliseconds;
};

class UnixTime : public ::testing::TestWithParam<UnixTimeCase> {};

// The instant handed to the clock is deliberately unrelated: only the local date-time counts.
TEST_P(UnixTime, CountsFromLocalEightOClockOnNewYear1970) {
  const FixedClock clock(std::chrono::system_clock::time_point{}, GetParam().local);
  // true asks for whole seconds and false for milliseconds, so FiveSecondsIn gives 5 and 5 * 1000
  // + 250 = 5250.
  EXPECT_EQ(UnixTimeText(true, clock), GetParam().seconds);
  EXPECT_EQ(UnixTimeText(false, clock), GetParam().milliseconds);
}

// Local 08:00 on the first day of 1970 counts as zero, so BeforeEight at midnight gives -8 * 3600
// = -28800 and LeapDay is exactly 15399 days of 86400 seconds, 1330473600; milliseconds keep three
// digits, as the 007 in Spring2013 shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnixTime,
    ::testing::Values(UnixTimeCase{"FiveSecondsIn", {1970, 1, 1, 8, 0, 5, 250}, "5", "5250"},
                      UnixTimeCase{"Epoch", {1970, 1, 1, 8, 0, 0, 0}, "0", "0"},
                      // A UTC+8 wall clock gives true Unix time.
                      UnixTimeCase{"Spring2013", {2013, 4, 25, 7, 42, 46, 7}, "1366846966", "1366846966007"},
                      UnixTimeCase{"LeapDay", {2012, 2, 29, 8, 0, 0, 999}, "1330473600", "1330473600999"},
                      UnixTimeCase{"BeforeEight", {1970, 1, 1, 0, 0, 0, 0}, "-28800", "-28800000"}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

// One cutting row: the text, the left and right markers, and the piece expected between them,
// empty when a marker is missing.
struct BetweenCase {
  const char* name;
  std::string text;
  std::string left;
  std::string right;
  std::string expected;
};

class Between : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(Between, CutsBetweenMarkers) {
  // LetterCase::Ignore makes marker matching case-blind, which LetterCaseIgnored and the
  // upper-case </B> in ChineseKept rely on.
  EXPECT_EQ(textBetween(GetParam().text, GetParam().left, GetParam().right, LetterCase::Ignore),
            GetParam().expected);
}

// A marker word read as a double quote: "id=" plus it matches id=", and as the right marker it
// matches the closing quote, so the cut is 7.
const std::string kQuoteWord = gbk("#引号");

// The right marker is looked for only after the left one: in ]x[abc] the first ] comes before [
// and is passed over, giving abc.
INSTANTIATE_TEST_SUITE_P(
    Cases, Between,
    ::testing::Values(BetweenCase{"QuoteWordStandsForQuote", "<a id=\"7\" x=\"8\">", "id=" + kQuoteWord,
                                  kQuoteWord, "7"},
                      BetweenCase{"LeftAbsent", "<a id=\"7\">", "name=", ">", ""},
                      BetweenCase{"RightAbsentAfterLeft", "> <a id=7", "id=", ">", ""},
                      BetweenCase{"LetterCaseIgnored", "<A ID=7>", "id=", ">", "7"},
                      BetweenCase{"RightSearchedAfterLeftOnly", "]x[abc]", "[", "]", "abc"},
                      BetweenCase{"NothingBetween", "id=>", "id=", ">", ""},
                      BetweenCase{"ChineseKept", "<b>" + gbk("宝贝") + "</B>", "<b>", "</b>", gbk("宝贝")},
                      // "\xB0\x41" is one character whose trail byte is 'A': it is not the marker "a=".
                      BetweenCase{"NeverInsideADoubleByteCharacter", "\xB0\x41=1;a=2;", "a=", ";", "2"}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

// One declaration row: the head put before the same UTF-8 body, whether conversion is forced, and
// whether DeclaredUtf8ToGbk should both report and do a conversion.
struct DeclaredCase {
  const char* name;
  std::string head;  // the declaration, put before a UTF-8 body
  bool force;
  bool converts;
};

class DeclaredUtf8 : public ::testing::TestWithParam<DeclaredCase> {};

TEST_P(DeclaredUtf8, ConvertsOnlyWhenDeclaredOrForced) {
  const std::string body = "<t>宝贝</t>";
  // bytes is rewritten in place by the call below; before keeps the original for the no-conversion
  // check.
  Bytes bytes = GetParam().head + body;
  const Bytes before = bytes;
  EXPECT_EQ(DeclaredUtf8ToGbk(bytes, GetParam().force), GetParam().converts);
  // The declaration itself is left as it was.
  EXPECT_EQ(bytes, GetParam().converts ? GetParam().head + gbk(body) : before);
}

// A double-quoted utf-8 declaration converts whatever its letter case or blanks around '='; gb2312
// blocks even forcing, while single quotes, no declaration and other encodings convert only when
// forced.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeclaredUtf8,
    ::testing::Values(
        DeclaredCase{"Gb2312NeverConverts", R"(<?xml version="1.0" encoding="gb2312"?>)", true, false},
        DeclaredCase{"Gb2312AnyCase", R"(<?xml version="1.0" encoding="GB2312" ?>)", true, false},
        DeclaredCase{"Utf8", R"(<?xml version="1.0" encoding="utf-8"?>)", false, true},
        DeclaredCase{"Utf8UpperCase", R"(<?xml version="1.0" ENCODING="UTF-8"?>)", false, true},
        DeclaredCase{"Utf8BlanksAroundEquals", R"(<?xml version="1.0" encoding = "Utf-8" ?>)", false, true},
        DeclaredCase{"SingleQuotesAreNeither", "<?xml version='1.0' encoding='utf-8'?>", false, false},
        DeclaredCase{"SingleQuotesForced", "<?xml version='1.0' encoding='utf-8'?>", true, true},
        DeclaredCase{"NoDeclaration", "", false, false}, DeclaredCase{"NoDeclarationForced", "", true, true},
        DeclaredCase{"OtherEncoding", R"(<?xml version="1.0" encoding="big5"?>)", false, false}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

TEST(DeclaredUtf8ToGbk, StopsAtTheFirstZeroByte) {
  // std::string("\0junk", 5) keeps the zero byte and the four bytes after it, which a plain
  // literal would cut off.
  Bytes bytes = std::string(R"(<?xml encoding="utf-8"?><t>宝贝</t>)") + std::string("\0junk", 5);
  ASSERT_TRUE(DeclaredUtf8ToGbk(bytes));
  // Everything from the zero byte on is dropped and the rest comes back as GBK, declaration
  // included.
  EXPECT_EQ(bytes, gbk(R"(<?xml encoding="utf-8"?><t>宝贝</t>)"));
}

}  // namespace
}  // namespace mirabex
