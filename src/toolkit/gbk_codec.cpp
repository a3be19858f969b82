#include "toolkit/gbk_codec.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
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
    case Encoding::Gbk: return "CP936";
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Utf16: return "UTF-16LE";
  }
  return "UTF-8";
}

std::string_view questionMark(Encoding encoding) {
  return encoding == Encoding::Utf16 ? std::string_view{"?\0", 2} : std::string_view{"?"};
}

bool asciiCompatible(Encoding encoding) { return encoding != Encoding::Utf16; }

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
    case Encoding::Utf8: return utf8SequenceLength(rest);
    case Encoding::Gbk:
      // A lead byte with a proper trail byte is one character even where it maps to nothing.
      if (rest.size() >= 2 && isGbkLeadByte(byteAt(rest, 0)) && byteAt(rest, 1) >= 0x40 && byteAt(rest, 1) != 0x7F &&
          byteAt(rest, 1) != 0xFF) {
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
    if (!asciiCompatible(m_from) || !asciiCompatible(m_to)) {
      convertStretch(input, output);
      return output;
    }
    // Pages and responses are mostly ASCII, which reads the same in both encodings: copy it, and hand
    // iconv only the stretches between long ASCII runs.
    std::size_t pos = 0;
    while (pos < input.size()) {
      const std::size_t stretchStart = pos;
      std::size_t stretchEnd = pos;
      while (pos < input.size()) {
        if (byteAt(input, pos) < 0x80) {
          std::size_t run = pos;
          while (run < input.size() && byteAt(input, run) < 0x80) ++run;
          if (run - pos >= kLongAsciiRun || run == input.size()) {
            stretchEnd = pos;
            break;
          }
          pos = run;
          stretchEnd = pos;
          continue;
        }
        // A GBK lead byte takes the next byte with it, even an ASCII one: that is its trail byte.
        pos += (m_from == Encoding::Gbk && isGbkLeadByte(byteAt(input, pos)) && pos + 1 < input.size()) ? 2 : 1;
        stretchEnd = pos;
      }
      if (stretchEnd > stretchStart) convertStretch(input.substr(stretchStart, stretchEnd - stretchStart), output);
      pos = stretchEnd;
      std::size_t run = pos;
      while (run < input.size() && byteAt(input, run) < 0x80) ++run;
      output.append(input.data() + pos, run - pos);
      pos = run;
    }
    return output;
  }

 private:
  // ASCII runs shorter than this stay inside the stretch: an iconv call costs more than copying them.
  static constexpr std::size_t kLongAsciiRun = 16;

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

std::string_view upToZero(std::string_view text) {
  const std::size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

bool encodingOfCodePage(int codePage, Encoding& encoding) {
  switch (codePage) {
    case 936: encoding = Encoding::Gbk; return true;
    case 65001: encoding = Encoding::Utf8; return true;
    case 1200: encoding = Encoding::Utf16; return true;
    default: return false;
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

std::string gbkToUtf8(std::string_view gbk) { return convert(gbk, Encoding::Gbk, Encoding::Utf8); }

Text utf8ToGbk(std::string_view utf8) { return convert(utf8, Encoding::Utf8, Encoding::Gbk); }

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
  return convert(input, from, to);
}

}  // namespace mirabex
