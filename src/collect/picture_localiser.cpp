#include "collect/picture_localiser.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "collect/picture_downloads.h"
#include "collect/picture_store.h"
#include "collect/run_messages.h"
#include "collect/title_folder_name.h"
#include "toolkit/file_system.h"
#include "toolkit/http_client.h"
#include "toolkit/pattern_matcher.h"
#include "toolkit/text_helpers.h"
#include "toolkit/xml_document.h"

namespace mirabex {
namespace {

// Group 1 is the scheme as written ("http://", "https://" or a protocol-relative "//"), group 2
// the address after it.
constexpr std::string_view kImgTagPattern = R"re(<IMG .*?"((?:https?:)?//)(.*?)".*?>)re";
// The doubled quotes are what the description clean-up made of "&quot;".
constexpr std::string_view kBackgroundPattern = R"re(background=""((?:https?:)?//)(.*?)"")re";
// The matcher reads \uXXXX itself: one CJK unified ideograph.
constexpr std::string_view kChinesePattern = R"re(([\u4e00-\u9fa5]))re";

constexpr std::string_view kScheme = "http://";
constexpr std::string_view kSecureScheme = "https://";

// The scheme a picture is fetched with: a protocol-relative address is fetched over https, as a
// browser showing the page over https would; the others keep theirs (in lower case).
Text fetchScheme(std::string_view written) {
  return toLowerAscii(written) == kScheme ? Text(kScheme) : Text(kSecureScheme);
}

// A gallery address as the platform gives it, "//host/..." fetched over https.
Text fetchableUrl(const Text& url) { return url.starts_with("//") ? "https:" + url : url; }

enum class Pass { ImgTags, Backgrounds };

std::string_view patternOf(Pass pass) { return pass == Pass::ImgTags ? kImgTagPattern : kBackgroundPattern; }

constexpr std::string_view kMainPictures = "item_get_response/item/item_imgs";
constexpr std::string_view kPropertyPictures = "item_get_response/item/prop_imgs";

// Log lines pass the pause gate too; false once the run is stopped.
bool logLine(const PictureStepContext& context, const Text& message) {
  context.log(message);
  return !context.stop.stop_requested();
}

using Stored = PictureStored;

// A host that came back and still fails the same picture this often fails it for good.
constexpr int kComebacksPerPicture = 2;

// Fetches `url` (once per run: a picture already stored is copied from its file) and stores it at
// the path that `pathFor` gives for its bytes. A download that is not a whole picture, or a file
// that cannot be written, is a failure: nothing is left behind to pass for the picture. A host that
// is down is waited for, and the picture fetched when it is back.
Stored storePicture(const PictureStepContext& context, const Text& url,
                    const std::function<Text(const Bytes&)>& pathFor, Text& path) {
  for (int comebacks = 0;; ++comebacks) {
    if (!context.checkpoint()) return Stored::Stopped;
    if (context.fetchAndWrite) return context.fetchAndWrite(url, pathFor, path);
    PictureDownloads::Fetch fetched = context.store.downloads().fetch(context.http, url, context.stop);
    // A cancelled transfer's empty bytes must not pass for a picture that failed.
    if (fetched.stopped() || context.stop.stop_requested()) return Stored::Stopped;
    if (!fetched.ok()) {
      // A server error in a run is waited out like a host that does not answer.
      if (fetched.serverError() && context.awaitHost && comebacks < kComebacksPerPicture) {
        context.http.markHostDown(url, fetched.sentAt());
        if (!context.awaitHost(url)) return Stored::Stopped;
        continue;
      }
      if (!fetched.hostDown() || !context.awaitHost || comebacks == kComebacksPerPicture) return Stored::Failed;
      if (!context.awaitHost(url)) return Stored::Stopped;
      continue;
    }
    path = pathFor(fetched.bytes());
    if (fetched.storedPath() != path) {  // else an address named twice: its file is there
      if (!context.checkpoint()) return Stored::Stopped;
      if (!context.store.writeFile(path, fetched.bytes())) {
        if (context.unwritten != nullptr && context.unwritten->empty()) *context.unwritten = path;
        return Stored::Failed;
      }
      fetched.stored(path);
    }
    if (context.storedFiles != nullptr) context.storedFiles->push_back(path);
    return Stored::Yes;
  }
}

Text withoutAmp(std::string_view scheme, std::string_view address) {
  return fetchScheme(scheme) + replaceAllText(address, "amp;", "");
}

// A bare "http://" names no picture (rewriting it would touch every address), and with
// "只下载淘宝空间图片" other hosts are left as they are.
bool downloadsAddress(const Options& settings, const Text& address) {
  if (trimText(address).empty()) return false;
  return !settings.taobaoOnly || containsText(address, "taobao");
}

// The address a description picture is downloaded from: without "amp;", or with its Chinese
// characters escaped (and then keeping "amp;") when any picture host may serve it.
Text descriptionDownloadUrl(PatternMatcher& chinese, const Options& settings, const Text& scheme,
                            const Text& address) {
  if (settings.taobaoOnly) return withoutAmp(scheme, address);
  const Text escaped = escapeChineseCharacters(chinese, address);
  return escaped == address ? withoutAmp(scheme, address) : fetchScheme(scheme) + escaped;
}

Text galleryUrl(const XmlDocument& response, std::string_view listPath, int p) {
  return fetchableUrl(response.text(Text(listPath) + "/@" + std::to_string(p) + "/url"));
}

// Whether the byte at `at` ends an address: markup or the end follows. "http://a/1.jpg" is then
// not found inside "http://a/1.jpg_big.jpg".
bool endsAddress(std::string_view text, std::size_t at) {
  constexpr std::string_view kEnds = "\"'<> \t\r\n)";
  return at >= text.size() || kEnds.find(text[at]) != std::string_view::npos;
}

// Whether an address found at `at` begins there: a protocol-relative "//host/..." is also the tail
// of "http://host/..." and "https://host/...", which are not it.
bool startsAddress(std::string_view text, std::string_view address, std::size_t at) {
  return !address.starts_with("//") || at == 0 || text[at - 1] != ':';
}

// Every whole occurrence of `address`, ignoring case, by `to`.
Text replaceWholeAddress(std::string_view text, std::string_view address, std::string_view to) {
  Text out;
  std::size_t from = 0;
  std::size_t scan = 0;
  for (std::size_t at; (at = findText(text, address, scan, LetterCase::Ignore)) != kNotFound;) {
    const std::size_t end = at + address.size();
    if (endsAddress(text, end) && startsAddress(text, address, at)) {
      out.append(text.substr(from, at - from));
      out.append(to);
      from = end;
      scan = end;
    } else {
      scan = at + gbkCharLength(text, at);
    }
  }
  out.append(text.substr(from));
  return out;
}

class DescriptionPass {
 public:
  DescriptionPass(Pass pass, PatternMatcher& chinese, ItemRecord& record, const ItemProgress& progress,
                  const Options& settings, const PictureStepContext& context)
      : m_pass(pass),
        m_chinese(chinese),
        m_record(record),
        m_progress(progress),
        m_settings(settings),
        m_context(context) {}

  bool run(PatternMatcher& pages) {
    pages.compile(patternOf(m_pass));
    m_count = pages.execute(m_record.desc);
    if (m_count <= 0) return true;
    m_folder = m_context.store.descriptionFolder(titleFolderName(m_record.title, m_record.num_iid));
    if (!makeFolder()) return false;
    for (int i = 1; i <= m_count; ++i) {
      if (!picture(i, pages.subMatch(i, 1), pages.subMatch(i, 2))) return false;
    }
    return true;
  }

 private:
  // The description's lines name the worker, the row and the picture: only the sentence differs.
  using PictureLine = Text (*)(int thread, int row, int totalRows, int picture, int pictureCount);
  Text line(PictureLine sentence, int i) const {
    return sentence(m_progress.workerNumber, m_progress.row, m_progress.totalRows, i, m_count);
  }

  // False only when the run stopped; a folder that cannot be made is logged once per pass and
  // leaves m_folderMade false, so that the pictures meant for it take the failure policy.
  bool makeFolder() {
    if (!m_context.checkpoint()) return false;
    m_folderMade = m_context.store.createFolder(m_folder);
    if (m_folderMade || m_folderLogged) return true;
    m_folderLogged = true;
    return logLine(m_context, descriptionFolderFailedLine(m_progress.workerNumber, m_progress.row,
                                                          m_progress.totalRows, m_folder));
  }

  // Stores the picture in the title folder as md5-16 of its address (without its scheme) + its type,
  // and points the description at it; the description keeps the remote address otherwise.
  Stored store(const Text& scheme, const Text& address, const Text& url) {
    if (!m_folderMade && !makeFolder()) return Stored::Stopped;
    if (!m_folderMade) return Stored::Failed;
    const auto pathFor = [&](const Bytes& bytes) {
      return joinPath(m_folder, Md5Text(address, true) + "." + ImageTypeOf(bytes));
    };
    Text path;
    const Stored outcome = storePicture(m_context, url, pathFor, path);
    if (outcome == Stored::Yes) {
      // Every form of the address is this one file; the one found first goes first, so that a
      // description naming only http:// addresses is rewritten as it always was.
      const Text local = PictureStore::descriptionUrl(path);
      m_record.desc = replaceWholeAddress(m_record.desc, scheme + address, local);
      for (const std::string_view other : {kScheme, kSecureScheme, std::string_view("//")}) {
        m_record.desc = replaceWholeAddress(m_record.desc, Text(other) + address, local);
      }
    }
    return outcome;
  }

  void removeAddress(const Text& scheme, const Text& address) {
    m_record.desc = replaceWholeAddress(m_record.desc, scheme + address, "");
  }

  // The address a picture is fetched from. One picture named both with and without "s" (or
  // protocol-relative) is one file: every form after the first is fetched as the first was, so
  // the download is shared.
  Text urlOf(const Text& scheme, const Text& address) {
    const auto [first, added] =
        m_urls.try_emplace(toLowerAscii(address), descriptionDownloadUrl(m_chinese, m_settings, scheme, address));
    return first->second;
  }

  // The line naming the host and the reason when the picture's server failed its certificate check.
  bool certificateRefused(const Text& url) {
    const Text refused = m_context.http.certificateFailureMessage(url);
    if (refused.empty()) return false;
    logLine(m_context, certificateRefusedLine(refused));
    return true;
  }

  bool picture(int i, const Text& scheme, const Text& address) {
    if (!downloadsAddress(m_settings, address)) {
      if (trimText(address).empty()) return true;
      return logLine(m_context, line(descriptionPictureSkippedLine, i));
    }
    if (!logLine(m_context, line(descriptionPictureLine, i))) return false;
    const Text url = urlOf(scheme, address);
    Stored outcome = store(scheme, address, url);
    if (outcome != Stored::Failed) return outcome == Stored::Yes;
    // Another try would meet the same certificate.
    const bool refused = certificateRefused(url);

    switch (m_settings.failurePolicy) {
      case FailurePolicy::Delete:
        m_context.store.countFailedPicture();
        removeAddress(scheme, address);
        return logLine(m_context, line(descriptionPictureDeletedLine, i));
      case FailurePolicy::RetryThenDelete:
        if (!logLine(m_context, line(descriptionPictureRetryLine, i))) return false;
        if (!refused) outcome = store(scheme, address, url);
        if (outcome != Stored::Failed) return outcome == Stored::Yes;
        m_context.store.countFailedPicture();
        removeAddress(scheme, address);
        if (m_pass == Pass::Backgrounds) return logLine(m_context, line(descriptionPictureRetryFailedLine, i));
        return true;
      case FailurePolicy::Keep:
      case FailurePolicy::Unset:  // as the file leaves it before a choice: the remote address stays
        m_context.store.countFailedPicture();
        return true;
    }
    return true;
  }

  const Pass m_pass;
  PatternMatcher& m_chinese;
  ItemRecord& m_record;
  const ItemProgress& m_progress;
  const Options& m_settings;
  const PictureStepContext& m_context;
  int m_count = 0;
  std::unordered_map<Text, Text> m_urls;  // address without its scheme (lower case) -> its first URL
  Text m_folder;
  bool m_folderMade = false;
  bool m_folderLogged = false;
};

struct GalleryKind {
  std::string_view listPath;
  std::string_view entryPath;  // the child holding what the entry lists
  Text (*startLine)(int row, int totalRows);
  Text (*pictureLine)(int picture, int pictureCount);
  Text (*failedLine)(int picture, int pictureCount, const Text& url);
  Text (*doneLine)(int row, int totalRows);
};

bool downloadGallery(const XmlDocument& response, ItemRecord& record, const ItemProgress& progress,
                     const PictureStepContext& context, const GalleryKind& kind,
                     const std::function<Text(int index, const Text& name, const Text& entryValue)>& entry) {
  if (!logLine(context, kind.startLine(progress.row, progress.totalRows))) return false;
  const int count = response.countChildren(kind.listPath);
  int listed = 0;
  for (int p = 1; p <= count; ++p) {
    if (!logLine(context, kind.pictureLine(p, count))) return false;
    const Text name = context.store.nextPictureName(record.title, record.num_iid);
    const Text child = Text(kind.listPath) + "/@" + std::to_string(p) + "/";
    const Text url = galleryUrl(response, kind.listPath, p);
    const Text tbi = joinPath(context.store.outputFolder(), name + ".tbi");
    const auto pathFor = [&tbi](const Bytes&) { return tbi; };
    Text path;
    Stored outcome = storePicture(context, url, pathFor, path);
    // Once more, unless the server's certificate was refused: another try would meet the same one.
    const Text refused = outcome == Stored::Failed ? context.http.certificateFailureMessage(url) : Text();
    if (outcome == Stored::Failed && refused.empty()) outcome = storePicture(context, url, pathFor, path);
    if (outcome == Stored::Stopped) return false;
    if (outcome == Stored::Failed) {
      if (!refused.empty() && !logLine(context, certificateRefusedLine(refused))) return false;
      // Listed without its file, it would be a picture that is not there.
      context.store.countFailedPicture();
      if (!logLine(context, kind.failedLine(p, count, url))) return false;
      continue;
    }
    const Text entryValue = kind.entryPath.empty() ? Text() : response.text(child + Text(kind.entryPath));
    record.picture += entry(listed++, name, entryValue);
  }
  return logLine(context, kind.doneLine(progress.row, progress.totalRows));
}

}  // namespace

Text escapeChineseCharacters(PatternMatcher& chinese, std::string_view address) {
  chinese.compile(kChinesePattern);
  Text escaped(address);
  const int count = chinese.execute(address);
  for (int j = 1; j <= count; ++j) {
    const Text character = chinese.subMatch(j, 1);
    escaped = replaceAllText(escaped, character, UrlEncodeAll(character));
  }
  return escaped;
}

std::vector<Text> itemPictureUrls(PatternMatcher& pages, PatternMatcher& chinese, const XmlDocument& response,
                                  const ItemRecord& record, const Options& settings) {
  std::vector<Text> urls;
  std::unordered_set<Text> seen;
  if (settings.download) {
    // The second pass reads the description after the first rewrote it; what the first stored is
    // gone from it then, and those addresses are in the list already.
    for (const Pass pass : {Pass::ImgTags, Pass::Backgrounds}) {
      pages.compile(patternOf(pass));
      const int count = pages.execute(record.desc);
      for (int i = 1; i <= count; ++i) {
        const Text address = pages.subMatch(i, 2);
        // One picture named in several forms is fetched once, in the form named first.
        if (downloadsAddress(settings, address) && seen.insert(toLowerAscii(address)).second)
          urls.push_back(descriptionDownloadUrl(chinese, settings, pages.subMatch(i, 1), address));
      }
    }
  }
  for (const std::string_view list : {kMainPictures, kPropertyPictures}) {
    const int count = response.countChildren(list);
    for (int p = 1; p <= count; ++p) urls.push_back(galleryUrl(response, list, p));
  }
  return urls;
}

PictureDownloads::Prefetched prefetchItemPictures(PatternMatcher& pages, PatternMatcher& chinese,
                                                  const XmlDocument& response, const ItemRecord& record,
                                                  const Options& settings, const PictureStepContext& context) {
  if (context.http.settings().downloadsAtOnce <= 1 || !context.checkpoint()) return {};
  return context.store.downloads().prefetch(
      context.http, itemPictureUrls(pages, chinese, response, record, settings), context.stop, context.paused);
}

bool localiseDescriptionPictures(PatternMatcher& pages, PatternMatcher& chinese, ItemRecord& record,
                                 const ItemProgress& progress, const Options& settings,
                                 const PictureStepContext& context) {
  // Before the passes, so that only the addresses they write point at local files.
  record.desc = withoutForeignFileAddresses(record.desc, context.store.outputFolder());
  if (!settings.download) return true;
  if (!DescriptionPass(Pass::ImgTags, chinese, record, progress, settings, context).run(pages)) return false;
  return DescriptionPass(Pass::Backgrounds, chinese, record, progress, settings, context).run(pages);
}

Text withoutForeignFileAddresses(std::string_view html, const Text& pictureFolder) {
  // The Assistant uploads what a file: address names from the seller's disk; only the run's own
  // pictures may be named so. The own ones are written as descriptionUrl writes them.
  const Text own = PictureStore::descriptionUrl(pictureFolder + "/");
  Text out;
  std::size_t from = 0;
  for (std::size_t at; (at = findText(html, "file:", from, LetterCase::Ignore)) != kNotFound;) {
    // Only where an address begins: "file:" inside another address is part of it.
    if (at > 0 && std::string_view("\"'=( \t\r\n").find(html[at - 1]) == std::string_view::npos) {
      out.append(html.substr(from, at + 5 - from));
      from = at + 5;
      continue;
    }
    std::size_t end = at;
    while (!endsAddress(html, end)) end += gbkCharLength(html, end);
    const std::string_view address = html.substr(at, end - at);
    const bool ours = address.starts_with(own) && address.find("..") == std::string_view::npos;
    out.append(html.substr(from, (ours ? end : at) - from));
    from = end;
  }
  out.append(html.substr(from));
  return out;
}

bool downloadMainPictures(const XmlDocument& response, ItemRecord& record, const ItemProgress& progress,
                          const Options& settings, const PictureStepContext& context) {
  record.picture.clear();
  const Text kind = settings.outputLayout == CsvLayout::Assistant4 ? ":0:" : ":1:";
  return downloadGallery(
      response, record, progress, context,
      {kMainPictures, "", mainPicturesStartLine, mainPictureLine, mainPictureFailedLine, mainPicturesDoneLine},
      [&](int index, const Text& name, const Text&) { return name + kind + std::to_string(index) + ":|;"; });
}

bool downloadPropertyPictures(const XmlDocument& response, ItemRecord& record, const ItemProgress& progress,
                              const Options& settings, const PictureStepContext& context) {
  // The property entries follow the radio button as it stands, the main ones the saved layout.
  const Text kind = settings.layout4Checked ? ":1:0:" : ":2:0:";
  return downloadGallery(
      response, record, progress, context,
      {kPropertyPictures, "properties", propertyPicturesStartLine, propertyPictureLine, propertyPictureFailedLine,
       propertyPicturesDoneLine},
      [&](int, const Text& name, const Text& properties) { return name + kind + properties + "|;"; });
}

}  // namespace mirabex
