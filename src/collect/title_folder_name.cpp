#include "collect/title_folder_name.h"

#include <array>
#include <string_view>

#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

bool isRefusedByte(unsigned char byte) {
  if (byte < 0x20 || byte == 0x7F) return true;
  constexpr std::string_view kRefused = "/\\.:*?\"<>|#%";
  return kRefused.find(static_cast<char>(byte)) != std::string_view::npos;
}

// Windows keeps these names for devices, whatever the case.
bool isDeviceName(const Text& name) {
  static constexpr std::array<std::string_view, 22> kDevices{
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  const Text upper = toUpperAscii(name);
  for (const std::string_view device : kDevices) {
    if (upper == device) return true;
  }
  return false;
}

void dropTrailingBlanks(Text& name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
}

}  // namespace

Text titleFolderName(const Text& title, const Text& fallback) {
  // A round trip turns bytes that are no GBK character into "?", which goes below, so the
  // folder's name on disk and the address written into the description always agree.
  const Text clean = utf8ToGbk(gbkToUtf8(title));
  Text name;
  for (std::size_t at = 0; at < clean.size();) {
    const std::size_t length = gbkCharLength(clean, at);
    const bool single = length == 1;
    if (!(single && isRefusedByte(static_cast<unsigned char>(clean[at])))) {
      if (name.size() + length > kTitleFolderNameMaxBytes) break;
      name.append(clean, at, length);
    }
    at += length;
  }
  dropTrailingBlanks(name);
  if (name.empty()) return fallback.empty() ? Text("item") : fallback;
  if (isDeviceName(name)) name += '_';
  return name;
}

}  // namespace mirabex
