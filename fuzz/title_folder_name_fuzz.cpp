// Makes the folder name of a description's pictures from any title: the name must be portable
// (no character Windows or a file URL refuses, no device name, no trailing blank), at most 100
// bytes of whole GBK characters, stable when made again, and every address written for a picture
// in it must, read as an HTML reader reads an attribute, name that folder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "collect/picture_store.h"
#include "collect/title_folder_name.h"
#include "fuzz_check.h"
#include "html_address.h"
#include "toolkit/file_system.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/gbk_text.h"

namespace {

using mirabex::Text;

// A save folder that needs escaping itself.
const Text kOutputFolder = "/home/seller/S&P's \"out\" <1>";
const Text kFallback = "20000000001";

bool isDeviceName(const Text& name) {
  const Text upper = mirabex::toUpperAscii(name);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text title(reinterpret_cast<const char*>(data), size);
  const Text name = mirabex::titleFolderName(title, kFallback);

  FUZZ_CHECK(!name.empty());
  FUZZ_CHECK(name.size() <= mirabex::kTitleFolderNameMaxBytes);
  FUZZ_CHECK(mirabex::utf8ToGbk(mirabex::gbkToUtf8(name)) == name);
  for (std::size_t at = 0; at < name.size(); at += mirabex::gbkCharLength(name, at)) {
    if (mirabex::gbkCharLength(name, at) == 2) continue;
    const auto byte = static_cast<unsigned char>(name[at]);
    FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
    FUZZ_CHECK(std::string_view("/\\.:*?\"<>|#%").find(static_cast<char>(byte)) == std::string_view::npos);
  }
  FUZZ_CHECK(name.back() != ' ');
  FUZZ_CHECK(!isDeviceName(name));
  FUZZ_CHECK(mirabex::titleFolderName(name, kFallback) == name);

  const Text folder = mirabex::joinPath(kOutputFolder, name);
  const Text picture = mirabex::joinPath(folder, "0123456789abcdef.jpg");
  const Text written = mirabex::PictureStore::descriptionUrl(picture);
  Text read;
  FUZZ_CHECK(fuzzing::readAsHtmlAttribute(written, read));
  FUZZ_CHECK(read == "file://" + picture);
  // One folder below the save folder, however the title reads.
  FUZZ_CHECK(read.substr(7, read.rfind('/') - 7) == folder);
  return 0;
}
