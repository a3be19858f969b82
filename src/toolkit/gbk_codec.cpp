#include "toolkit/gbk_codec.h"

#include <cerrno>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>
#include <iconv.h>

namespace mirabex {
namespace {

// Move-only owner of one iconv conversion descriptor.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : m_handle(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (valid()) iconv_close(m_handle);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return m_handle; }

 private:
  iconv_t m_handle;
};

enum class Encoding { Gbk, Utf8, Utf16 };

const char* iconvName(Encoding encoding) {
  switch (encoding) {
    case Encoding::Gbk:
      return "CP936";
    case Encoding::Utf8:
      return "UTF-8";
    case Encoding::Utf16:
      return "UTF-16LE";
  }
  return "UTF-8";
}

std::string_view questionMark(Encoding encoding) {
  return encoding == Encoding::Utf16 ? std::string_view{"?\0", 2} : std::string_view{"?"};
}

unsigned char byteAt(std::string_view text, std::size_t pos) { return static_cast<unsigned char>(text[pos]); }

// Length of the UTF-8 sequence at the start of `rest` when it is one well-formed character; otherwise the
// length of its longest well-formed prefix (at least 1), which then stands for one broken character.
std::size_t utf8SequenceLength(std::string_view rest) {
  const unsigned char lead = byteAt(rest, 0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  std::size_t pos = 1;
  for (; pos < length && pos < rest.size(); ++pos) {
    const unsigned char next = byteAt(rest, pos);
    if (next < low || next > high) break;
    low = 0x80;
    high = 0xBF;
  }
  return pos;
}

// Bytes of the one character (or one broken sequence) at the start of `rest` that iconv refused:
// a whole character that the target cannot hold is skipped as one, a broken sequence as one.
std::size_t refusedLength(std::string_view rest, Encoding from) {
  switch (from) {
    case Encoding::Utf8:
      return utf8SequenceLength(rest);
    case Encoding::Gbk:
      // A lead byte with a proper trail byte is one character even where it maps to nothing.
      if (rest.size() >= 2 && isGbkLeadByte(byteAt(rest, 0)) && byteAt(rest, 1) >= 0x40 &&
          byteAt(rest, 1) != 0x7F && byteAt(rest, 1) != 0xFF) {
        return 2;
      }
      return 1;
    case Encoding::Utf16: {
      if (rest.size() < 2) return rest.size();
      const unsigned unit = byteAt(rest, 0) | (byteAt(rest, 1) << 8);
      if (unit >= 0xD800 && unit <= 0xDBFF && rest.size() >= 4) {
        const unsigned next = byteAt(rest, 2) | (byteAt(rest, 3) << 8);
        if (next >= 0xDC00 && next <= 0xDFFF) return 4;  // a surrogate pair is one character
      }
      return 2;
    }
  }
  return 1;
}

class Converter {
 public:
  Converter(Encoding from, Encoding to) : m_from(from), m_to(to) {}

  std::string run(std::string_view input) {
    std::string output;
    if (input.empty()) return output;
    // One descriptor per direction and thread: opening iconv per call is costly on large pages.
    thread_local std::map<std::pair<Encoding, Encoding>, std::unique_ptr<IconvHandle>> descriptors;
    auto& slot = descriptors[{m_from, m_to}];
    if (!slot) slot = std::make_unique<IconvHandle>(iconvName(m_to), iconvName(m_from));
    if (!slot->valid()) return std::string(input);
    m_handle = slot->get();

    output.reserve(input.size() + input.size() / 2 + 16);
    convertStretch(input, output);
    return output;
  }

 private:
  void grow(std::string& output, char*& out, std::size_t& outLeft, std::size_t needed) {
    const std::size_t used = static_cast<std::size_t>(out - output.data());
    output.resize(std::max(output.size() * 2, used + needed));
    out = output.data() + used;
    outLeft = output.size() - used;
  }

  // Appends the conversion of `stretch`; each character iconv refuses costs one question mark.
  void convertStretch(std::string_view stretch, std::string& output) {
    iconv(m_handle, nullptr, nullptr, nullptr, nullptr);
    const std::size_t start = output.size();
    output.resize(start + stretch.size() * 4 + 16);
    char* in = const_cast<char*>(stretch.data());
    std::size_t inLeft = stretch.size();
    char* out = output.data() + start;
    std::size_t outLeft = output.size() - start;
    const std::string_view question = questionMark(m_to);
    while (inLeft > 0) {
      const std::size_t rc = iconv(m_handle, &in, &inLeft, &out, &outLeft);
      if (rc != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) {
        grow(output, out, outLeft, 64);
        continue;
      }
      // EILSEQ or EINVAL: one mark for the refused character, then carry on after it.
      if (outLeft < question.size()) grow(output, out, outLeft, question.size());
      std::memcpy(out, question.data(), question.size());
      out += question.size();
      outLeft -= question.size();
      const std::size_t skip = std::min(refusedLength(std::string_view(in, inLeft), m_from), inLeft);
      in += skip;
      inLeft -= skip;
      iconv(m_handle, nullptr, nullptr, nullptr, nullptr);
    }
    output.resize(static_cast<std::size_t>(out - output.data()));
  }

  Encoding m_from;
  Encoding m_to;
  iconv_t m_handle = nullptr;
};

std::string convert(std::string_view input, Encoding from, Encoding to) { return Converter(from, to).run(input); }

// GBK <-> UTF-8 is most of the work of reading a page, and pages are mostly ASCII with short Chinese
// runs between, where iconv's per-call cost dominates. The two tables are asked of iconv once per
// process, so every character converts as iconv converts it; ASCII is the same in both encodings.
class GbkTables {
 public:
  static const GbkTables& instance() {
    static const GbkTables tables;
    return tables;
  }

  std::string gbkToUtf8(std::string_view gbk) const {
    std::string out;
    out.reserve(gbk.size() + gbk.size() / 2);
    std::size_t pos = 0;
    while (pos < gbk.size()) {
      const std::size_t asciiEnd = endOfAscii(gbk, pos);
      if (asciiEnd > pos) {
        out.append(gbk.data() + pos, asciiEnd - pos);
        pos = asciiEnd;
        continue;
      }
      const unsigned char byte = byteAt(gbk, pos);
      const std::size_t length = refusedLength(gbk.substr(pos), Encoding::Gbk);
      const char16_t unit = length == 2 ? m_pairs[pairIndex(byte, byteAt(gbk, pos + 1))] : m_singles[byte - 0x80];
      if (unit == 0) {
        out.push_back('?');
      } else {
        appendUtf8(out, unit);
      }
      pos += length;
    }
    return out;
  }

  std::string utf8ToGbk(std::string_view utf8) const {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
      const std::size_t asciiEnd = endOfAscii(utf8, pos);
      if (asciiEnd > pos) {
        out.append(utf8.data() + pos, asciiEnd - pos);
        pos = asciiEnd;
        continue;
      }
      const std::string_view rest = utf8.substr(pos);
      const std::size_t length = utf8SequenceLength(rest);
      const char32_t codePoint = wholeUtf8CodePoint(rest, length);
      if (codePoint > 0xFFFF) {
        // Outside the table: rare enough to ask iconv.
        out += convert(rest.substr(0, length), Encoding::Utf8, Encoding::Gbk);
      } else if (codePoint == 0 || m_reverse[codePoint] == 0) {
        out.push_back('?');
      } else if (m_reverse[codePoint] < 0x100) {
        out.push_back(static_cast<char>(m_reverse[codePoint]));
      } else {
        out.push_back(static_cast<char>(m_reverse[codePoint] >> 8));
        out.push_back(static_cast<char>(m_reverse[codePoint] & 0xFF));
      }
      pos += length;
    }
    return out;
  }

 private:
  static constexpr std::size_t kTrailCount = 0xFF - 0x40;

  // Where the run of ASCII bytes from `pos` ends, looked at eight bytes at a time.
  static std::size_t endOfAscii(std::string_view text, std::size_t pos) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    while (pos + 8 <= text.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + pos, 8);
      if ((word & kHighBits) != 0) break;
      pos += 8;
    }
    while (pos < text.size() && byteAt(text, pos) < 0x80) ++pos;
    return pos;
  }

  static std::size_t pairIndex(unsigned char lead, unsigned char trail) {
    return static_cast<std::size_t>(lead - 0x81) * kTrailCount + (trail - 0x40);
  }

  // The code point of a whole, well-formed UTF-8 character of `length` bytes; 0 for a broken one.
  static char32_t wholeUtf8CodePoint(std::string_view rest, std::size_t length) {
    const unsigned char lead = byteAt(rest, 0);
    const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (expected == 0 || length != expected) return 0;
    char32_t codePoint = lead & (0x7F >> expected);
    for (std::size_t i = 1; i < length; ++i) codePoint = (codePoint << 6) | (byteAt(rest, i) & 0x3F);
    return codePoint;
  }

  static void appendUtf8(std::string& out, char16_t unit) {
    if (unit < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
      out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  }

  // The one UTF-16 unit a GBK sequence decodes to, or 0.
  static char16_t decodeOnce(Converter& decoder, std::string_view gbk) {
    const std::string units = decoder.run(gbk);
    if (units.size() != 2 || units == std::string_view("?\0", 2)) return 0;
    const char16_t unit = static_cast<char16_t>(byteAt(units, 0) | (byteAt(units, 1) << 8));
    return unit >= 0xD800 && unit <= 0xDFFF ? 0 : unit;
  }

  GbkTables() : m_pairs(126 * kTrailCount, 0), m_reverse(0x10000, 0) {
    Converter decoder(Encoding::Gbk, Encoding::Utf16);
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
      const char single = static_cast<char>(byte);
      m_singles[byte - 0x80] = decodeOnce(decoder, std::string_view(&single, 1));
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        if (refusedLength(std::string_view(pair, 2), Encoding::Gbk) != 2) continue;
        m_pairs[pairIndex(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))] =
            decodeOnce(decoder, std::string_view(pair, 2));
      }
    }
    Converter encoder(Encoding::Utf16, Encoding::Gbk);
    for (unsigned codePoint = 0x80; codePoint <= 0xFFFF; ++codePoint) {
      if (codePoint >= 0xD800 && codePoint <= 0xDFFF) continue;
      const char unit[2] = {static_cast<char>(codePoint & 0xFF), static_cast<char>(codePoint >> 8)};
      const std::string gbk = encoder.run(std::string_view(unit, 2));
      if (gbk.size() == 1 && gbk != "?") m_reverse[codePoint] = byteAt(gbk, 0);
      if (gbk.size() == 2)
        m_reverse[codePoint] = static_cast<std::uint16_t>((byteAt(gbk, 0) << 8) | byteAt(gbk, 1));
    }
  }

  std::vector<char16_t> m_pairs;           // by pairIndex; 0 where the pair maps to nothing
  std::array<char16_t, 0x80> m_singles{};  // bytes 0x80..0xFF on their own
  std::vector<std::uint16_t> m_reverse;    // by code point: one byte (< 0x100), lead << 8 | trail, or 0
};

std::string_view upToZero(std::string_view text) {
  const std::size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

bool encodingOfCodePage(int codePage, Encoding& encoding) {
  switch (codePage) {
    case 936:
      encoding = Encoding::Gbk;
      return true;
    case 65001:
      encoding = Encoding::Utf8;
      return true;
    case 1200:
      encoding = Encoding::Utf16;
      return true;
    default:
      return false;
  }
}

std::u16string fromLittleEndian(const std::string& bytes) {
  std::u16string result(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < result.size(); ++i) {
    result[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return result;
}

std::string toLittleEndian(std::u16string_view units) {
  std::string bytes(units.size() * 2, '\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return bytes;
}

}  // namespace

std::string gbkToUtf8(std::string_view gbk) { return GbkTables::instance().gbkToUtf8(gbk); }

Text utf8ToGbk(std::string_view utf8) { return GbkTables::instance().utf8ToGbk(utf8); }

std::u16string gbkToUtf16(std::string_view gbk) {
  return fromLittleEndian(convert(gbk, Encoding::Gbk, Encoding::Utf16));
}

Text utf16ToGbk(std::u16string_view utf16) {
  return convert(toLittleEndian(utf16), Encoding::Utf16, Encoding::Gbk);
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  return fromLittleEndian(convert(utf8, Encoding::Utf8, Encoding::Utf16));
}

std::string utf16ToUtf8(std::u16string_view utf16) {
  return convert(toLittleEndian(utf16), Encoding::Utf16, Encoding::Utf8);
}

Text ConvertCodePage(std::string_view text, int sourceCodePage, int targetCodePage) {
  const std::string_view input = upToZero(text);
  Encoding from = Encoding::Gbk;
  Encoding to = Encoding::Gbk;
  if (!encodingOfCodePage(sourceCodePage, from) || !encodingOfCodePage(targetCodePage, to)) return Text(input);
  if (sourceCodePage == targetCodePage) return Text(input);
  if (from == Encoding::Gbk && to == Encoding::Utf8) return gbkToUtf8(input);
  if (from == Encoding::Utf8 && to == Encoding::Gbk) return utf8ToGbk(input);
  return convert(input, from, to);
}

}  // namespace mirabex
