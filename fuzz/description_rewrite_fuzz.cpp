// Runs the description picture rewrite (both passes, every failure policy) over any title and
// description, with downloads and file writes stood in for: every local address the rewrite
// writes must, read as an HTML reader reads an attribute, name a picture file that was written,
// in the item's title folder.
//
// Input: one flag byte (bit 0 "only the marketplace's own picture space", bits 1-2 the failure
// policy, bits 3-7 which downloads fail), the title up to the first line feed, then the description.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string_view>

#include "collect/item_record.h"
#include "collect/picture_localiser.h"
#include "collect/picture_store.h"
#include "collect/title_folder_name.h"
#include "fuzz_check.h"
#include "html_address.h"
#include "settings/options.h"
#include "toolkit/clock.h"
#include "toolkit/file_system.h"
#include "toolkit/http_client.h"
#include "toolkit/pattern_matcher.h"

namespace {

using mirabex::Text;

// A save folder whose address needs escaping. Every address into it, escaped or not, starts with
// kAnyUrlPrefix, which no input text is let to bring or to make up when an address is removed.
const Text kOutputFolder = "/fz&out";
const Text kAnyUrlPrefix = "file:///fz&";

// Files and folders in memory: no target touches the disk.
class MemoryFiles : public mirabex::FileWriter {
 public:
  bool writeWholeFile(const Text&, std::string_view) const override { return true; }
  bool createFolder(const Text&) const override { return true; }
};

std::uint32_t hashOf(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t lineEnd = rest.find('\n');
  if (lineEnd == std::string_view::npos) return 0;
  const std::string_view desc = rest.substr(lineEnd + 1);
  if (desc.find("z&") != std::string_view::npos || desc.find("amp;out") != std::string_view::npos) return 0;

  static const mirabex::HttpClient http;
  static const MemoryFiles files;
  static mirabex::PatternMatcher pages;
  static mirabex::PatternMatcher chinese;
  mirabex::PictureStore store(kOutputFolder, files, mirabex::systemClock());

  std::set<Text> written;
  const mirabex::PictureFetchAndWrite fetchAndWrite =
      [&](const Text& url, const std::function<Text(const mirabex::Bytes&)>& pathFor, Text& path) {
        if ((hashOf(url) & 0x1Fu) < (flags >> 3u)) return mirabex::PictureStored::Failed;
        path = pathFor("\xFF\xD8\xFF\xE0 a picture");
        written.insert(path);
        return mirabex::PictureStored::Yes;
      };
  const mirabex::PictureStepContext context{.http = http,
                                            .store = store,
                                            .stop = {},
                                            .checkpoint = [] { return true; },
                                            .log = [](const Text&) {},
                                            .fetchAndWrite = fetchAndWrite};

  mirabex::ItemRecord record;
  record.title = Text(rest.substr(0, lineEnd));
  record.num_iid = "20000000001";
  record.desc = Text(desc);
  mirabex::Options settings;
  settings.download = true;
  settings.taobaoOnly = (flags & 1u) != 0;
  settings.failurePolicy = static_cast<mirabex::FailurePolicy>(1 + ((flags >> 1u) & 3u) % 3);
  FUZZ_CHECK(mirabex::localiseDescriptionPictures(pages, chinese, record, {1, 1, 1}, settings, context));

  const Text folder = mirabex::joinPath(kOutputFolder, mirabex::titleFolderName(record.title, record.num_iid));
  for (const Text& path : written) FUZZ_CHECK(path.rfind(folder + "/", 0) == 0);
  for (std::size_t at = 0; (at = record.desc.find(kAnyUrlPrefix, at)) != Text::npos; ++at) {
    bool names = false;
    for (const Text& path : written) {
      const Text url = mirabex::PictureStore::descriptionUrl(path);
      if (record.desc.compare(at, url.size(), url) != 0) continue;
      Text read;
      FUZZ_CHECK(fuzzing::readAsHtmlAttribute(url, read));
      FUZZ_CHECK(read == "file://" + path);
      names = true;
      break;
    }
    FUZZ_CHECK(names);
  }
  return 0;
}
