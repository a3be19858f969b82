/*
 * Turns a finished run's CSV rows into one HTML page in UTF-8. Each row becomes a card: thumbnail,
 * title, price, stock, SKU and picture counts, item link, status, publishing warnings and a
 * description excerpt. renderCopyReport renders all cards first into a string that begins with
 * blank room, then builds the header and splices it into that room. The header holds the run's
 * totals, a per-rule hit table and links that switch to problem cards through CSS alone. GBK
 * fields are converted to UTF-8 and escaped on the way in, and writeCopyReport stores the page
 * beside the CSV.
 */
#include "collect/copy_report.h"

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "collect/csv_layout.h"
#include "collect/item_record.h"
#include "collect/publishing_rules.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/text_helpers.h"

namespace mirabex {
namespace {

// Counted in characters, not bytes: a GBK double-byte character counts once, and a run of blanks
// counts once.
constexpr std::size_t kExcerptCharacters = 40;

// Everything the page shows of the run's data goes through here: as text, never as markup, also
// inside attribute values (always double-quoted).
void appendEscaped(std::string& out, std::string_view utf8) {
  // Works byte by byte; UTF-8 lead and trail bytes are never one of these five ASCII values, so
  // multi-byte characters pass through unchanged.
  for (const char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

// Converted before escaping, so the page matches its utf-8 charset declaration.
void appendGbk(std::string& out, std::string_view gbk) { appendEscaped(out, gbkToUtf8(gbk)); }

// A relative URL path: UTF-8 bytes, everything but unreserved characters and "/" percent-encoded,
// so that "#", "?", "%" or a blank in a folder name cannot end or change the link.
std::string urlPath(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : utf8) {
    // Unsigned, so that bytes above 0x7F index the table with 0 to 15; a blank becomes "%20" and
    // the byte 0xE4 becomes "%E4".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

// A picture name the run hands out (hex digits); anything else could lead out of the folder.
bool plainPictureName(std::string_view name) {
  // Only letters and digits up to 64 bytes pass, so a dot or slash (as in "../x") is refused.
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

struct PictureEntries {
  // The empty placeholder keeps positions, so the front entry still stands for the first main
  // picture.
  std::vector<Text> mainNames;  // in their order; a name that is not plain is kept as empty
  int entries = 0;              // main and property pictures listed
};

// The picture column: "name:kind:index:|;" for a main picture, "name:kind:0:pid:vid|;" for a
// property picture.
PictureEntries pictureEntriesOf(std::string_view picture) {
  PictureEntries result;
  std::size_t start = 0;
  // After the last entry, end is the size and start becomes size + 2, which ends the loop; empty
  // pieces such as a trailing one are skipped without counting.
  while (start < picture.size()) {
    std::size_t end = picture.find("|;", start);
    if (end == std::string_view::npos) end = picture.size();
    const std::string_view entry = picture.substr(start, end - start);
    start = end + 2;
    if (entry.empty()) continue;
    ++result.entries;
    const std::size_t first = entry.find(':');
    const std::size_t second = first == std::string_view::npos ? first : entry.find(':', first + 1);
    const std::size_t third = second == std::string_view::npos ? second : entry.find(':', second + 1);
    // Main only when the third colon is the last character: "ab:1:0:" gives third 6 and size 7, so
    // it is main; "ab:1:0:20:30" has more after the third colon, so it is counted in entries only.
    const bool main = third != std::string_view::npos && third + 1 == entry.size();
    if (!main) continue;
    const std::string_view name = entry.substr(0, first);
    result.mainNames.push_back(plainPictureName(name) ? Text(name) : Text());
  }
  return result;
}

// Size and type of a picture file, from its first bytes.
MainPictureFacts pictureFacts(const Text& path) {
  MainPictureFacts facts;
  const int fd = ::open(fileSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened leaves the facts at their defaults, not present.
  if (fd < 0) return facts;
  struct stat status {};
  // Only a regular file counts as present; a directory of that name stays absent.
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    facts.present = true;
    facts.bytes = static_cast<std::uint64_t>(status.st_size);
    std::array<char, 64> head{};  // enough for every signature ImageTypeOf knows
    const ssize_t got = ::read(fd, head.data(), head.size());
    if (got > 0) {
      const Text type = ImageTypeOf(std::string_view(head.data(), static_cast<std::size_t>(got)));
      if (type.size() <= 4) facts.type = type;  // else the "unknown" sentence
    }
  }
  ::close(fd);
  return facts;
}

std::size_t localDescriptionPictures(std::string_view desc) {
  std::size_t count = 0;
  // Each occurrence of the local file address prefix is one picture; the search resumes after the
  // 8 matched bytes.
  for (std::size_t at = desc.find("file:///"); at != std::string_view::npos; at = desc.find("file:///", at + 8))
    ++count;
  return count;
}

// The first characters of the description's text, its tags and character references left out.
Text descriptionExcerpt(std::string_view desc) {
  Text excerpt;
  std::size_t characters = 0;
  // Starting as blank drops leading blanks and keeps a tag at the very start from adding one.
  bool lastBlank = true;
  for (std::size_t pos = 0; pos < desc.size() && characters < kExcerptCharacters;) {
    const char c = desc[pos];
    if (c == '<') {
      const std::size_t end = desc.find('>', pos);
      // A tag with no closing bracket ends the excerpt with what was gathered so far.
      if (end == std::string_view::npos) break;
      pos = end + 1;
      // Tags count toward no character; each stands for at most one blank between words.
      if (!lastBlank) excerpt += ' ', lastBlank = true;
      continue;
    }
    if (c == '&') {
      const std::size_t end = desc.find(';', pos);
      // A reference of at most 8 bytes from "&" to ";" is dropped; otherwise the "&" is kept as
      // text.
      if (end != std::string_view::npos && end - pos <= 8) {
        pos = end + 1;
        continue;
      }
    }
    // Steps over a whole GBK character so a double-byte one is never split.
    const std::size_t length = gbkCharLength(desc, pos);
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    // Example: "<p>Hi&nbsp; there</p>" gives "Hi", drops "&nbsp;", keeps one blank, then "there";
    // the closing tag's blank is trimmed, leaving "Hi there".
    if (!blank || !lastBlank) {
      excerpt.append(blank ? std::string_view(" ") : desc.substr(pos, length));
      ++characters;
    }
    lastBlank = blank;
    pos += length;
  }
  return trimText(excerpt);
}

bool isWebAddress(std::string_view url) {
  // Only these two schemes, in any letter case, are turned into links below.
  return startsWithText(url, "http://", LetterCase::Ignore) || startsWithText(url, "https://", LetterCase::Ignore);
}

bool allDigits(std::string_view text) {
  // Empty is not all digits, so no link is built from an empty item id.
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string twoDigits(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

std::string dateTimeText(const DateTime& time) {
  return std::to_string(time.year) + "-" + twoDigits(time.month) + "-" + twoDigits(time.day) + " " +
         twoDigits(time.hour) + ":" + twoDigits(time.minute) + ":" + twoDigits(time.second);
}

std::string durationText(std::chrono::milliseconds duration) {
  const long long ms = duration.count();
  // Under a minute, with one decimal: 12345 ms shows as "12.3 秒".
  if (ms < 60'000) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f 秒", static_cast<double>(ms) / 1000.0);
    return buffer;
  }
  // Whole seconds from here: 3725000 ms gives "1 小时 2 分 5 秒", and 90500 ms gives "1 分 30 秒", with
  // the half second dropped.
  const long long seconds = ms / 1000;
  std::string text;
  if (seconds >= 3600) text += std::to_string(seconds / 3600) + " 小时 ";
  text += std::to_string(seconds / 60 % 60) + " 分 " + std::to_string(seconds % 60) + " 秒";
  return text;
}

std::string priceRuleText(const Options& settings) {
  if (!settings.priceAdjust) return "价格不调整";
  std::string text = "价格调整为原价的 " + gbkToUtf8(settings.price) + "%";
  // The decimals part appears only when the setting is not blank.
  if (!trimText(settings.priceNum).empty()) text += "，保留 " + gbkToUtf8(trimText(settings.priceNum)) + " 位小数";
  return text;
}

std::string stockRuleText(const Options& settings) {
  if (!settings.uniformStock) return "库存保持原样";
  return "销售属性组合的库存统一为 " + gbkToUtf8(settings.num);
}

std::string layoutText(CsvLayout layout) {
  // Every layout other than Assistant4 is shown as 5.X.
  return layout == CsvLayout::Assistant4 ? "淘宝助理 4.X（46 列）" : "淘宝助理 5.X（44 列）";
}

Text folderOf(const Text& path) {
  // Keeps the trailing slash; empty when the path has no slash.
  const std::size_t slash = path.rfind('/');
  return slash == Text::npos ? Text() : path.substr(0, slash + 1);
}

// How the page links into the picture folder: relative when the folder lies beside the page (as a
// run puts it), else by its file address.
std::string pictureLinkBase(const Text& reportPath, const Text& pictureFolder) {
  const Text pageFolder = folderOf(reportPath);
  // The page folder ends in "/", so "/out/" does not claim "/outer"; report "/out/a.html" with
  // folder "/out/a pics" links as "a%20pics/".
  if (pictureFolder.compare(0, pageFolder.size(), pageFolder) == 0 && pictureFolder.size() > pageFolder.size())
    return urlPath(gbkToUtf8(pictureFolder.substr(pageFolder.size()))) + "/";
  return "file://" + urlPath(gbkToUtf8(pictureFolder)) + "/";
}

// The empty element with id "problems" comes before header and main; when the address ends in
// #problems, the sibling rules hide unflagged cards and show the "show all" link, with no script.
constexpr std::string_view kStyle = R"css(
*{box-sizing:border-box}
body{margin:0;font:14px/1.45 "Noto Sans CJK SC","WenQuanYi Micro Hei","Microsoft YaHei",sans-serif;color:#222;background:#f3f3f1}
header{background:#fff;border-bottom:1px solid #ddd;padding:16px 24px}
h1{margin:0 0 6px;font-size:22px}
.meta{margin:2px 0;color:#555;word-break:break-all}
.totals{display:flex;flex-wrap:wrap;gap:8px;margin:12px 0;padding:0}
.totals div{background:#f7f7f5;border:1px solid #e3e3e0;border-radius:6px;padding:6px 12px;min-width:110px}
.totals dt{font-size:12px;color:#666}
.totals dd{margin:0;font-size:18px;font-weight:600}
.totals .bad dd{color:#c0392b}
.rules{border-collapse:collapse;margin:8px 0;font-size:13px}
.rules th,.rules td{border:1px solid #e3e3e0;padding:3px 8px;text-align:left}
.rules td.n{text-align:right}
.rules tr.hit td.n{color:#c0392b;font-weight:600}
nav{margin-top:10px}
nav a{display:inline-block;padding:6px 14px;border-radius:16px;background:#2d6cdf;color:#fff;text-decoration:none;margin-right:8px}
nav .show-all{display:none;background:#666}
#problems:target~header .show-all{display:inline-block}
#problems:target~header .show-problems{background:#c0392b}
#problems:target~main .card:not(.flagged){display:none}
main{display:grid;grid-template-columns:repeat(auto-fill,minmax(210px,1fr));gap:12px;padding:16px 24px}
.card{background:#fff;border:1px solid #ddd;border-radius:8px;padding:10px;overflow:hidden}
.card.flagged{border-color:#e0a030}
.card.failed{border-color:#c0392b;background:#fff6f5}
.thumb{display:block;width:100%;height:180px;object-fit:contain;background:#fafafa;border-radius:4px}
.thumb.none{display:flex;align-items:center;justify-content:center;color:#999}
.card h2{font-size:14px;margin:8px 0 4px;font-weight:600;overflow-wrap:anywhere}
.card p{margin:2px 0}
.price{color:#c0392b;font-size:16px;font-weight:600}
.facts,.item{color:#555;font-size:12px}
.excerpt{color:#888;font-size:12px;overflow-wrap:anywhere}
.status{font-size:12px;font-weight:600;overflow-wrap:anywhere}
.status.ok{color:#27864a}
.status.failed{color:#c0392b}
.warnings{margin:6px 0 0;padding:0;list-style:none}
.warnings li{font-size:12px;background:#fff3d6;border-left:3px solid #e0a030;padding:2px 6px;margin-top:3px}
)css";

struct Card {
  // Points into the rows vector passed to renderCopyReport and is used only while that vector
  // lives.
  const CopyReportRow* row = nullptr;
  ItemRecord record;
  PictureEntries pictures;
  std::vector<PublishingWarning> warnings;
  bool thumbnail = false;  // the first main picture's file is there
  // A failed row is flagged even with no warnings, since its record is never parsed.
  bool flagged() const { return !row->copied || !warnings.empty(); }
};

void appendCard(std::string& out, const Card& card, const std::string& linkBase, const CopyReportRun& run) {
  const CopyReportRow& row = *card.row;
  const ItemRecord& record = card.record;
  // A failed row has an empty record, so its id comes from the list row.
  const Text itemId = record.num_iid.empty() ? row.itemId : record.num_iid;
  out += "<article class=\"card";
  if (card.flagged()) out += " flagged";
  if (!row.copied) out += " failed";
  out += "\" data-item-id=\"";
  appendGbk(out, itemId);
  out += "\" data-row=\"" + std::to_string(row.row) + "\">\n";

  const Text mainName = card.pictures.mainNames.empty() ? Text() : card.pictures.mainNames.front();
  // The picture name is letters and digits only and the base is already percent-encoded, so the
  // source needs no further encoding.
  if (card.thumbnail && !mainName.empty()) {
    out += "<img class=\"thumb\" src=\"" + linkBase + mainName + ".tbi\" loading=\"lazy\" alt=\"\">\n";
  } else {
    out +=
        row.copied ? "<div class=\"thumb none\">没有主图</div>\n" : "<div class=\"thumb none\">复制失败</div>\n";
  }

  out += "<h2>";
  // Failed rows show the title from the item list, since there is no parsed record.
  appendGbk(out, row.copied ? record.title : row.listTitle);
  out += "</h2>\n";
  if (row.copied) {
    out += "<p class=\"price\">¥ ";
    appendGbk(out, record.price);
    out += "</p>\n<p class=\"facts\">库存 ";
    appendGbk(out, record.num);
    out += " · SKU " + std::to_string(skuEntriesOf(record.skuProps).size()) + " · 图片 " +
           std::to_string(card.pictures.entries) + "</p>\n";
  }

  out += "<p class=\"item\">";
  Text url = row.itemUrl;
  // When the row has no web address, one is built from a numeric id and the run's mall host.
  if (!isWebAddress(url) && allDigits(itemId) && !run.mallHost.empty())
    url = "http://" + run.mallHost + "/item.htm?id=" + itemId;
  // Anything that is still not an http or https address is shown as plain text, never as a link.
  if (isWebAddress(url)) {
    out += "<a href=\"";
    appendGbk(out, url);
    out += "\" rel=\"noreferrer\">ID ";
    appendGbk(out, itemId);
    out += "</a>";
  } else {
    out += "ID ";
    appendGbk(out, itemId);
  }
  out += " · 第 " + std::to_string(row.row) + " 行</p>\n";

  if (row.copied) {
    out += "<p class=\"status ok\">已复制</p>\n";
  } else {
    out += "<p class=\"status failed\">复制失败";
    if (!row.reason.empty()) {
      out += "：";
      appendGbk(out, trimText(row.reason));
    }
    out += "</p>\n";
  }
  if (!card.warnings.empty()) {
    out += "<ul class=\"warnings\">\n";
    for (const PublishingWarning& warning : card.warnings) {
      out += "<li data-rule=\"";
      // Rule names and warning texts go through escaping without GBK conversion, unlike the row's
      // own fields.
      appendEscaped(out, warning.rule);
      out += "\">";
      appendEscaped(out, warning.text);
      out += "</li>\n";
    }
    out += "</ul>\n";
  }
  if (row.copied) {
    const Text excerpt = descriptionExcerpt(record.desc);
    if (!excerpt.empty()) {
      out += "<p class=\"excerpt\">";
      appendGbk(out, excerpt);
      out += "</p>\n";
    }
  }
  out += "</article>\n";
}

}  // namespace

Text copyReportPath(const Text& csvPath) {
  const std::size_t slash = csvPath.rfind('/');
  const std::size_t nameStart = slash == Text::npos ? 0 : slash + 1;
  const std::size_t dot = csvPath.rfind('.');
  // Only a dot in the last name counts: "/a/b.c/list" has its dot before the name, so it gives
  // "/a/b.c/list.html".
  Text path = dot == Text::npos || dot < nameStart ? csvPath : csvPath.substr(0, dot);
  path += ".html";
  // Never the CSV itself.
  if (path == csvPath) path += ".html";
  return path;
}

std::string renderCopyReport(const CopyReportRun& run, const std::vector<CopyReportRow>& rows) {
  const Text reportPath = copyReportPath(run.csvPath);
  const std::string linkBase = pictureLinkBase(reportPath, run.pictureFolder);

  // The cards are rendered first, one row read at a time, and the top (which sums them up) is put
  // in front of them in the room kept for it: the page is never held twice.
  constexpr std::size_t kTopRoom = 64 * 1024;
  // The page begins with 64 KiB of blanks that the header later replaces.
  std::string out(kTopRoom, ' ');
  // Reserves about 1100 bytes per card so that appending rarely reallocates.
  out.reserve(kTopRoom + rows.size() * 1100);
  const std::span<const PublishingRule> rules = publishingRules();
  std::vector<int> ruleHits(rules.size(), 0);
  int flagged = 0;
  int warned = 0;  // copied rows that break a rule
  long long storedPictures = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Card card;
    card.row = &rows[i];
    if (rows[i].copied) {
      // Only copied rows are parsed, in the layout the run wrote its CSV in.
      card.record = csvRowRecord(rows[i].csvRow, run.layout);
      card.pictures = pictureEntriesOf(card.record.picture);
      PublishedItem item{.title = card.record.title,
                         .desc = card.record.desc,
                         .props = card.record.props,
                         .propertyAlias = card.record.property_alias,
                         .skuProps = card.record.skuProps,
                         .outerId = card.record.outer_id,
                         .price = card.record.price,
                         .num = card.record.num,
                         .mainPictures = {},
                         .descriptionPicturesStored = run.settings.download};
      for (const Text& name : card.pictures.mainNames) {
        // An unplain name gets default facts, which mark the picture as absent.
        item.mainPictures.push_back(name.empty() ? MainPictureFacts{}
                                                 : pictureFacts(joinPath(run.pictureFolder, name + ".tbi")));
      }
      card.warnings = publishingWarnings(item);
      // The thumbnail is shown only when the first main picture's file exists.
      card.thumbnail = !item.mainPictures.empty() && item.mainPictures.front().present;
      if (!card.warnings.empty()) ++warned;
      // Counts picture column entries plus local description addresses; only the main pictures'
      // files are checked.
      storedPictures += card.pictures.entries + static_cast<long long>(localDescriptionPictures(card.record.desc));
      for (const PublishingWarning& warning : card.warnings) {
        // A warning adds one to every rule whose name equals its rule.
        for (std::size_t r = 0; r < rules.size(); ++r) ruleHits[r] += rules[r].name == warning.rule ? 1 : 0;
      }
    }
    if (card.flagged()) ++flagged;
    appendCard(out, card, linkBase, run);
  }
  // The closing tags go after the cards; the header is only built once every card is known.
  out += "</main>\n</body>\n</html>\n";

  std::string top;
  top +=
      "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>复制报告 ";
  // The title shows the CSV's file name, after its last slash.
  appendGbk(top, run.csvPath.substr(run.csvPath.rfind('/') == Text::npos ? 0 : run.csvPath.rfind('/') + 1));
  top += "</title>\n<style>";
  top += kStyle;
  // The "problems" anchor must stay before header and main for the stylesheet's sibling selectors
  // to match.
  top += "</style>\n</head>\n<body data-cards=\"" + std::to_string(rows.size()) + "\" data-flagged=\"" +
         std::to_string(flagged) + "\">\n<i id=\"problems\"></i>\n<header>\n<h1>复制报告</h1>\n";
  top += "<p class=\"meta\">保存路径：";
  appendGbk(top, run.csvPath);
  top += "</p>\n<p class=\"meta\">图片文件夹：";
  appendGbk(top, run.pictureFolder);
  top += "</p>\n<p class=\"meta\">采集时间：" + dateTimeText(run.startedAt) + " 至 " +
         dateTimeText(run.finishedAt) + "</p>\n";

  // Label and value are escaped; the "bad" class colours a total red.
  const auto total = [&top](std::string_view label, const std::string& value, bool bad) {
    top += bad ? "<div class=\"bad\"><dt>" : "<div><dt>";
    appendEscaped(top, label);
    top += "</dt><dd>";
    appendEscaped(top, value);
    top += "</dd></div>\n";
  };
  top += "<dl class=\"totals\">\n";
  total("宝贝总数", std::to_string(run.totals.totalRows), false);
  total("复制成功", std::to_string(run.totals.succeededRows), false);
  total("复制失败", std::to_string(run.totals.failedRows), run.totals.failedRows > 0);
  total("图片已保存", std::to_string(storedPictures), false);
  total("图片下载失败", std::to_string(run.totals.failedPictures), run.totals.failedPictures > 0);
  total("有发布提醒", std::to_string(warned), false);
  total("用时", durationText(run.duration), false);
  total("CSV 格式", layoutText(run.layout), false);
  total("价格规则", priceRuleText(run.settings), false);
  total("库存规则", stockRuleText(run.settings), false);
  total("描述图片", run.settings.download ? "下载到本地" : "不下载（保留网络地址）", false);
  top += "</dl>\n";

  top += "<table class=\"rules\">\n<tr><th>发布规则</th><th>平台限制</th><th>宝贝数</th></tr>\n";
  for (std::size_t r = 0; r < rules.size(); ++r) {
    // A rule any copied row broke gets the "hit" class, colouring its count.
    top += ruleHits[r] > 0 ? "<tr class=\"hit\" data-rule=\"" : "<tr data-rule=\"";
    appendEscaped(top, rules[r].name);
    top += "\"><td>";
    appendEscaped(top, rules[r].name);
    top += "</td><td>";
    appendEscaped(top, rules[r].limit);
    top += "</td><td class=\"n\">" + std::to_string(ruleHits[r]) + "</td></tr>\n";
  }
  top += "</table>\n";
  // "#problems" turns on the filtered view and "#" clears the fragment, which shows every card
  // again.
  top += "<nav><a class=\"show-problems\" href=\"#problems\">只看有提醒或失败的宝贝（" + std::to_string(flagged) +
         "）</a><a class=\"show-all\" href=\"#\">显示全部宝贝（" + std::to_string(rows.size()) + "）</a></nav>\n";
  top += "</header>\n<main>\n";
  if (top.size() <= kTopRoom) {
    // Replacing 64 KiB with a shorter header shifts the cards left inside the same string.
    out.replace(0, kTopRoom, top);  // moves the cards within the room kept
  } else {
    // A header larger than the room is joined to the cards that follow the blank room.
    out = top + out.substr(kTopRoom);
  }
  return out;
}

Text writeCopyReport(const CopyReportRun& run, const std::vector<CopyReportRow>& rows, const FileWriter& files) {
  const Text path = copyReportPath(run.csvPath);
  // Returns the report's path, or empty when the write fails.
  return files.writeWholeFile(path, renderCopyReport(run, rows)) ? path : Text();
}

}  // namespace mirabex
