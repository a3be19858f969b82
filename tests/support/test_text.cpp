/*
 * Thin test helpers: GBK and UTF-8 conversion through the toolkit codec, and whole-file reads and
 * writes in binary mode, so line endings are kept byte for byte.
 */
#include "support/test_text.h"

#include <fstream>
#include <iterator>

#include "toolkit/gbk_codec.h"

namespace mirabex::testing {

Text gbk(std::string_view utf8Text) { return utf8ToGbk(utf8Text); }
std::string utf8(std::string_view gbkText) { return gbkToUtf8(gbkText); }

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file makes the stream fail, so the range is empty and the result is "".
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace mirabex::testing
