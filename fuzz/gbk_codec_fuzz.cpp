// Converts arbitrary bytes through every code page pair. Invalid input must only ever turn
// into "?"; valid GBK and valid UTF-8 must survive the trip to the other encoding and back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "toolkit/gbk_codec.h"

namespace {

bool hasQuestion(std::string_view text) { return text.find('?') != std::string_view::npos; }
bool hasQuestion(std::u16string_view text) { return text.find(u'?') != std::u16string_view::npos; }

std::string_view upToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Bytes as GBK.
  const std::string utf8 = mirabex::gbkToUtf8(bytes);
  const std::u16string utf16 = mirabex::gbkToUtf16(bytes);
  FUZZ_CHECK(mirabex::utf16ToUtf8(utf16) == utf8);
  if (!hasQuestion(bytes) && !hasQuestion(utf8)) {
    FUZZ_CHECK(mirabex::utf8ToGbk(utf8) == bytes);
    FUZZ_CHECK(mirabex::utf16ToGbk(utf16) == bytes);
  }

  // Bytes as UTF-8.
  const std::u16string fromUtf8 = mirabex::utf8ToUtf16(bytes);
  if (!hasQuestion(bytes) && !hasQuestion(fromUtf8)) FUZZ_CHECK(mirabex::utf16ToUtf8(fromUtf8) == bytes);
  (void)mirabex::utf8ToGbk(bytes);

  // Bytes as UTF-16LE units, lone surrogates included.
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  (void)mirabex::utf16ToGbk(units);
  (void)mirabex::utf16ToUtf8(units);

  // The code-page call reads up to the first zero byte.
  const std::string_view head = upToZero(bytes);
  FUZZ_CHECK(mirabex::ConvertCodePage(bytes, 936, 65001) == mirabex::gbkToUtf8(head));
  FUZZ_CHECK(mirabex::ConvertCodePage(bytes, 65001, 936) == mirabex::utf8ToGbk(head));
  for (const int source : {936, 65001, 1200, 0}) {
    for (const int target : {936, 65001, 1200, 437}) (void)mirabex::ConvertCodePage(bytes, source, target);
  }
  return 0;
}
