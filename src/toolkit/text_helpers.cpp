#include "toolkit/text_helpers.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <openssl/evp.h>

#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// "你杯具了 无法识别 特征码:"
constexpr std::string_view kUnknownImageType =
    "\xC4\xE3\xB1\xAD\xBE\xDF\xC1\xCB \xCE\xDE\xB7\xA8\xCA\xB6\xB1\xF0 \xCC\xD8\xD5\xF7\xC2\xEB:";
// "#引号": how callers write a double quote inside a marker.
constexpr std::string_view kQuoteWord = "#\xD2\xFD\xBA\xC5";

// Little-endian 32-bit value at `at`; the caller has checked the length.
std::uint32_t littleEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// "BM" alone is two letters any text may start with; the file header after it (reserved words
// zero, pixels behind the headers) and a size the info header really has make it a bitmap.
bool isBitmap(std::string_view bytes) {
  constexpr std::size_t kFileHeader = 14;
  if (bytes.size() < kFileHeader + 4 || !bytes.starts_with("BM")) return false;
  if (littleEndian32(bytes, 6) != 0) return false;
  const std::uint32_t infoSize = littleEndian32(bytes, kFileHeader);
  constexpr std::array<std::uint32_t, 8> kInfoSizes{12, 16, 40, 52, 56, 64, 108, 124};
  const bool knownInfo = std::find(kInfoSizes.begin(), kInfoSizes.end(), infoSize) != kInfoSizes.end();
  return knownInfo && littleEndian32(bytes, 10) >= kFileHeader + infoSize;
}

// The type whose whole signature the bytes begin with, or empty. Nothing is skipped: a page that
// starts with a line break is not a picture, and neither are "II" or "BM" followed by text.
std::string_view pictureTypeOf(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (bytes.starts_with("\xFF\xD8\xFF"sv)) return "jpg";
  if (bytes.starts_with("\x89PNG\r\n\x1A\n"sv)) return "png";
  if (bytes.starts_with("GIF87a"sv) || bytes.starts_with("GIF89a"sv)) return "gif";
  if (isBitmap(bytes)) return "bmp";
  if (bytes.starts_with("II\x2A\x00"sv) || bytes.starts_with("MM\x00\x2A"sv)) return "tiff";
  if (bytes.size() >= 12 && bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) return "webp";
  return {};
}

std::string_view upToZero(std::string_view text) {
  const std::size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

// Looked up once: the lookup that EVP_md5() leaves to every digest call costs several times the
// hashing of a picture address.
const EVP_MD* md5Algorithm() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return fetched != nullptr ? fetched : EVP_md5();
}

}  // namespace

Text Md5Text(std::string_view text, bool shortForm) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, md5Algorithm(), nullptr) != 1 || length != 16) {
    return Text();
  }
  Text hex;
  hex.reserve(32);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kLowerHex[digest[i] >> 4];
    hex += kLowerHex[digest[i] & 0x0F];
  }
  return shortForm ? hex.substr(8, 16) : hex;
}

Text HexOfBytes(std::string_view bytes) {
  Text hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kUpperHex[byte >> 4];
    hex += kUpperHex[byte & 0x0F];
  }
  return hex;
}

Text ImageTypeOf(std::string_view bytes) {
  const std::string_view type = pictureTypeOf(bytes);
  if (!type.empty()) return Text(type);
  return Text(kUnknownImageType) + HexOfBytes(bytes.substr(0, 10));
}

Text UrlEncodeAll(std::string_view text) {
  Text out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kUpperHex[byte >> 4];
    out += kUpperHex[byte & 0x0F];
  }
  return out;
}

Text UnixTimeText(bool seconds, const Clock& clock) {
  using namespace std::chrono;
  const DateTime local = clock.localNow();
  // A plain calendar difference: the zone is deliberately not consulted.
  const sys_days day{year{local.year} / month{static_cast<unsigned>(local.month)} /
                     std::chrono::day{static_cast<unsigned>(local.day)}};
  const std::int64_t sinceLocalEpoch = static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400 +
                                       std::int64_t{local.hour} * 3600 + std::int64_t{local.minute} * 60 +
                                       local.second;
  const std::int64_t count = sinceLocalEpoch - std::int64_t{8} * 3600;
  return std::to_string(seconds ? count : count * 1000 + local.millisecond);
}

Text textBetween(std::string_view text, std::string_view left, std::string_view right, LetterCase letterCase) {
  const Text leftMarker = replaceAllText(left, kQuoteWord, "\"");
  const Text rightMarker = replaceAllText(right, kQuoteWord, "\"");
  if (rightMarker.empty()) {
    const std::size_t at = findText(text, leftMarker, 0, letterCase);
    return at == kNotFound ? Text() : Text(text.substr(at + leftMarker.size()));
  }
  if (leftMarker.empty()) {
    const std::size_t at = findText(text, rightMarker, 0, letterCase);
    return at == kNotFound ? Text() : Text(text.substr(0, at));
  }
  const std::size_t leftAt = findText(text, leftMarker, 0, letterCase);
  if (leftAt == kNotFound) return Text();
  const std::size_t begin = leftAt + leftMarker.size();
  const std::size_t rightAt = findText(text, rightMarker, begin, letterCase);
  return rightAt == kNotFound ? Text() : Text(text.substr(begin, rightAt - begin));
}

namespace {

// The encoding an XML-style declaration names, lower case; empty when nothing is declared.
Text declaredEncoding(std::string_view document) {
  Text declared;
  // No "encoding" word, or no "?>" after it, means nothing is declared.
  const std::size_t word = findText(document, "encoding", 0, LetterCase::Ignore);
  if (word != kNotFound) {
    const std::size_t start = word + 8;
    const std::size_t close = findText(document, "?>", start);
    if (close != kNotFound) {
      declared = std::string(document.substr(start, close - start));
      declared = replaceAllText(declared, "=", "");
      declared = replaceAllText(declared, "\"", "");
      declared = toLowerAscii(trimText(declared));
    }
  }
  return declared;
}

}  // namespace

bool declaresUtf8(std::string_view bytes) { return declaredEncoding(upToZero(bytes)) == "utf-8"; }

bool DeclaredUtf8ToGbk(Bytes& bytes, bool force) {
  const std::string_view document = upToZero(bytes);
  const Text declared = declaredEncoding(document);
  if (declared == "gb2312" || (declared != "utf-8" && !force)) return false;
  bytes = ConvertCodePage(document, 65001, 936);
  return true;
}

}  // namespace mirabex
