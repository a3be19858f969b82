#pragma once

#include <functional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "collect/item_record.h"
#include "collect/picture_downloads.h"
#include "settings/options.h"
#include "toolkit/checkpoint.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

class HttpClient;
class PatternMatcher;
class PictureStore;
class XmlDocument;

enum class PictureStored { Yes, Failed, Stopped };
// Fetches the picture at `url` and writes it at the path that `pathFor` gives for its bytes,
// setting `path` to it.
using PictureFetchAndWrite = std::function<PictureStored(
    const Text& url, const std::function<Text(const Bytes& bytes)>& pathFor, Text& path)>;

// What the picture steps use of the worker that runs them.
struct PictureStepContext {
  const HttpClient& http;
  PictureStore& store;
  std::stop_token stop;  // Stop of the run: aborts a download in flight
  // Passed before every download and file write.
  Checkpoint checkpoint;
  ItemLogMessage log;  // one message, without the time
  // Every file the row's pictures are stored in, so that the run can tell its files from strays.
  std::vector<Text>* storedFiles = nullptr;
  // Called when a picture's host is down; waits until it answers again, false when the run
  // ended meanwhile. Empty: the picture fails at once.
  std::function<bool(const Text& url)> awaitHost = {};
  // Stands in for the run's downloads and file writes where neither network nor disk may be
  // used (the fuzz targets); empty in a run.
  PictureFetchAndWrite fetchAndWrite = {};
  // True while the run is paused, without waiting: downloads side by side start no new one then.
  std::function<bool()> paused = [] { return false; };
  // Receives the first path a downloaded picture could not be written to (a full or failing disk):
  // such a row is not copied, so that the same command fetches it again once the disk takes it.
  Text* unwritten = nullptr;
};

// Every address the picture steps below download for this item, in their order: the
// description's (when they are downloaded at all), then the main and the property pictures.
std::vector<Text> itemPictureUrls(PatternMatcher& pages, PatternMatcher& chinese, const XmlDocument& response,
                                  const ItemRecord& record, const Options& settings);

// Downloads the item's pictures side by side ahead of the steps, whose first fetch of each
// address then takes its answer instead of the network. Passes the run's checkpoint first, so a
// paused run starts no transfer. Keep the result until the steps have run: it drops the answers
// no step took. Does nothing when the client fetches one picture at a time.
PictureDownloads::Prefetched prefetchItemPictures(PatternMatcher& pages, PatternMatcher& chinese,
                                                  const XmlDocument& response, const ItemRecord& record,
                                                  const Options& settings, const PictureStepContext& context);

// Each step returns false when the run was stopped part-way: the row is then abandoned
// and nothing more is written for it.

// Downloads the description's pictures (when "下载描述图片" is ticked) in its two passes,
// <IMG ... "http://..."> then background=""http://..."", and points the description at the
// local copies. `pages` runs the two passes; `chinese` finds the characters to escape.
// A picture that cannot be stored takes the failure policy, so every file:/// address
// written names a file that exists.
bool localiseDescriptionPictures(PatternMatcher& pages, PatternMatcher& chinese, ItemRecord& record,
                                 const ItemProgress& progress, const Options& settings,
                                 const PictureStepContext& context);

// Resets `picture`, downloads every main picture into outputFolder as <name>.tbi and lists it.
// A picture that fails twice is left out of the list (numbers stay consecutive) and logged.
bool downloadMainPictures(const XmlDocument& response, ItemRecord& record, const ItemProgress& progress,
                          const Options& settings, const PictureStepContext& context);

// The same for the sales-property pictures, appending to `picture`.
bool downloadPropertyPictures(const XmlDocument& response, ItemRecord& record, const ItemProgress& progress,
                              const Options& settings, const PictureStepContext& context);

// `html` with every file: address that does not name a file inside `pictureFolder` removed (a
// description written by someone else must not make the Assistant upload a file of the seller's).
Text withoutForeignFileAddresses(std::string_view html, const Text& pictureFolder);

// The address with every Chinese character (U+4E00..U+9FA5) percent-encoded as its GBK bytes.
Text escapeChineseCharacters(PatternMatcher& chinese, std::string_view address);

}  // namespace mirabex
