// The picture type check on any bytes: a type is given only for a whole signature at the very
// first byte, only the first bytes decide, and what follows them never changes the answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "toolkit/text_helpers.h"

namespace {

// Longer than any signature the check reads (a bitmap's file header and info-header size).
constexpr std::size_t kLongestSignature = 18;

bool startsWithSignatureOf(std::string_view bytes, std::string_view type) {
  using namespace std::string_view_literals;
  if (type == "jpg") return bytes.starts_with("\xFF\xD8\xFF"sv);
  if (type == "png") return bytes.starts_with("\x89PNG\r\n\x1A\n"sv);
  if (type == "gif") return bytes.starts_with("GIF87a"sv) || bytes.starts_with("GIF89a"sv);
  if (type == "bmp") return bytes.size() >= kLongestSignature && bytes.starts_with("BM"sv);
  if (type == "tiff") return bytes.starts_with("II\x2A\x00"sv) || bytes.starts_with("MM\x00\x2A"sv);
  if (type == "webp") return bytes.size() >= 12 && bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const mirabex::Text type = mirabex::ImageTypeOf(bytes);
  const mirabex::Text unknown = mirabex::ImageTypeOf({});
  if (type.starts_with(unknown)) {
    FUZZ_CHECK(type == unknown + mirabex::HexOfBytes(bytes.substr(0, 10)));
  } else {
    FUZZ_CHECK(startsWithSignatureOf(bytes, type));
    // Nothing is skipped: a blank or a line break before the same bytes is no picture.
    for (const char lead : {' ', '\r', '\n', '\t'}) {
      FUZZ_CHECK(mirabex::ImageTypeOf(std::string(1, lead) + std::string(bytes)).starts_with(unknown));
    }
  }
  FUZZ_CHECK(mirabex::ImageTypeOf(bytes.substr(0, kLongestSignature)) == type);
  return 0;
}
