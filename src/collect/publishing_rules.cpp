/*
 * Checks a copied CSV row, given as a GBK PublishedItem, against a fixed table of platform
 * publishing limits and returns one UTF-8 warning for each limit it breaks. Each check function
 * reads only the item and returns empty text when the row keeps its rule. kRules pairs each check
 * with a stable name and a worded limit, and publishingWarnings runs them in table order.
 * skuEntriesOf and effectiveStock are exported as well: they split the skuProps text into
 * combinations and total the stock the platform would take. Nothing here changes the item.
 */
#include "collect/publishing_rules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

// The limits of the platform's item publishing (taobao.item.add / item.update and the seller
// centre's listing form).
constexpr std::size_t kTitleBytes = 60;  // 30 Chinese characters in GBK
// The Characters limits are compared with characterCount, which counts a double-byte GBK character
// once; the Bytes limits are compared with raw byte sizes.
constexpr std::size_t kDescriptionMinCharacters = 5;
constexpr std::size_t kDescriptionMaxCharacters = 25000;
constexpr std::uint64_t kMainPictureBytes = 3ull * 1024 * 1024;
constexpr std::size_t kMainPictureCount = 5;
constexpr std::size_t kPropertyPairs = 35;
constexpr std::size_t kPropertyBytes = 549;
constexpr std::size_t kPropertyAliasCharacters = 800;
constexpr std::size_t kSkuPropertyBytes = 512;
constexpr std::size_t kOuterIdBytes = 64;

std::string number(std::uint64_t value) { return std::to_string(value); }

// Whole GBK characters: a double-byte character counts once.
std::size_t characterCount(std::string_view gbk) {
  // Steps by gbkCharLength, so a double-byte character advances two bytes but counts once: "a"
  // followed by one Chinese character is 3 bytes and 2 characters.
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < gbk.size(); pos += gbkCharLength(gbk, pos)) ++count;
  return count;
}

// The value the platform is sent: the program closes props and aliases with a ";" of its own.
std::string_view withoutClosingSemicolons(std::string_view text) {
  while (!text.empty() && text.back() == ';') text.remove_suffix(1);
  // Every trailing ";" is removed, not just one: "1:2;3:4;;" becomes "1:2;3:4", which also covers
  // the doubled closing ";" of 4.x aliases.
  return text;
}

// A decimal figure as the CSV writes it; nothing when it is not one.
bool readNumber(std::string_view text, double& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars must consume every byte left after trimming, so "12a" or "1,000" is rejected rather
  // than read as 12 or 1.
  return error == std::errc() && end == text.data() + text.size();
}

std::string megabytes(std::uint64_t bytes) {
  // Rounds to the nearest tenth of a MiB by adding half a MiB before dividing: 3,200,000 bytes
  // gives (32,000,000 + 524,288) / 1,048,576 = 31 tenths, shown as "3.1 MB".
  const std::uint64_t tenths = (bytes * 10 + 512 * 1024) / (1024 * 1024);
  return number(tenths / 10) + "." + number(tenths % 10) + " MB";
}

bool startsWithAt(std::string_view text, std::size_t pos, std::string_view prefix, bool ignoreCase) {
  // Needs pos <= text.size(); a prefix that would run past the end fails here. With ignoreCase
  // only ASCII capitals in text are folded, so prefix must be written in lower case.
  if (text.size() - pos < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[pos + i];
    if (ignoreCase && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Pictures of the description still on a web address: <img> tags naming one, and background
// attributes. Local copies are file:/// addresses, which the seller's listing tool uploads.
std::size_t remoteDescriptionPictures(std::string_view desc) {
  std::size_t count = 0;
  // Advancing by gbkCharLength keeps the second byte of a double-byte character from being taken
  // for "<" or "b". Each <img> tag counts at most once, however many web addresses it holds.
  for (std::size_t pos = 0; pos < desc.size(); pos += gbkCharLength(desc, pos)) {
    if (desc[pos] == '<' && startsWithAt(desc, pos, "<img", true)) {
      const std::size_t end = std::min(desc.find('>', pos), desc.size());
      const std::string_view tag = desc.substr(pos, end - pos);
      for (std::size_t at = 0; at < tag.size(); ++at) {
        if (startsWithAt(tag, at, "http://", true) || startsWithAt(tag, at, "https://", true)) {
          ++count;
          break;
        }
      }
      // Jumping to the tag's end means a background= inside the tag is not counted again. The
      // loop's step then moves past the ">"; when no ">" exists, it moves past the last byte and
      // the loop ends.
      pos = end == desc.size() ? end - 1 : end;
    } else if ((desc[pos] == 'b' || desc[pos] == 'B') && startsWithAt(desc, pos, "background=", true)) {
      std::size_t value = pos + std::string_view("background=").size();
      while (value < desc.size() && (desc[value] == '"' || desc[value] == '\'')) ++value;
      if (startsWithAt(desc, value, "http://", true) || startsWithAt(desc, value, "https://", true)) ++count;
    }
  }
  return count;
}

std::string checkTitle(const PublishedItem& item) {
  // Measured in bytes, so 31 double-byte characters (62 bytes) fail while 60 ASCII letters pass.
  if (item.title.size() <= kTitleBytes) return {};
  return "标题 " + number(item.title.size()) + " 字节，超过 60 字节（30 个汉字）";
}

std::string checkDescription(const PublishedItem& item) {
  const std::size_t characters = characterCount(item.desc);
  if (characters < kDescriptionMinCharacters) return "描述只有 " + number(characters) + " 个字符，至少要 5 个";
  if (characters > kDescriptionMaxCharacters) return "描述 " + number(characters) + " 个字符，超过 25000 个";
  return {};
}

std::string checkMainPictureSize(const PublishedItem& item) {
  for (std::size_t i = 0; i < item.mainPictures.size(); ++i) {
    const MainPictureFacts& picture = item.mainPictures[i];
    if (picture.present && picture.bytes > kMainPictureBytes)
      return "主图第 " + number(i + 1) + " 张 " + megabytes(picture.bytes) + "，超过 3 MB";
  }
  return {};
}

std::string checkMainPictureType(const PublishedItem& item) {
  for (std::size_t i = 0; i < item.mainPictures.size(); ++i) {
    const MainPictureFacts& picture = item.mainPictures[i];
    // Pictures are judged in order, and only the first failure is reported. A missing file is
    // reported before its type is looked at; the size check skips missing files.
    if (!picture.present) return "主图第 " + number(i + 1) + " 张的文件不在图片文件夹里";
    if (picture.type == "jpg" || picture.type == "png" || picture.type == "gif") continue;
    // An empty type means the bytes matched no known format. Otherwise the GBK type is converted
    // so it can sit in the UTF-8 message.
    const std::string type = picture.type.empty() ? std::string("无法识别的") : gbkToUtf8(picture.type) + " ";
    return "主图第 " + number(i + 1) + " 张是" + type + "格式，只能用 JPG、PNG、GIF";
  }
  return {};
}

std::string checkMainPictureCount(const PublishedItem& item) {
  if (item.mainPictures.size() <= kMainPictureCount) return {};
  return "主图 " + number(item.mainPictures.size()) + " 张，最多 5 张";
}

std::string checkProperties(const PublishedItem& item) {
  const std::string_view props = withoutClosingSemicolons(item.props);
  std::size_t pairs = 0;
  // Empty parts left by doubled separators are not pairs: "1:2;;3:4" holds 2.
  for (const Text& pair : splitText(props, ";")) pairs += pair.empty() ? 0 : 1;
  if (pairs > kPropertyPairs) return "宝贝属性 " + number(pairs) + " 对，最多 35 对";
  // The pair count is checked first, so a text that breaks both limits reports only the count.
  if (props.size() > kPropertyBytes) return "宝贝属性 " + number(props.size()) + " 字节，超过 549 字节";
  return {};
}

std::string checkPropertyAlias(const PublishedItem& item) {
  const std::size_t characters = characterCount(withoutClosingSemicolons(item.propertyAlias));
  if (characters <= kPropertyAliasCharacters) return {};
  return "销售属性别名 " + number(characters) + " 个字符，超过 800 个";
}

std::string checkSkuProperties(const PublishedItem& item) {
  const std::vector<SkuEntry> skus = skuEntriesOf(item.skuProps);
  for (std::size_t i = 0; i < skus.size(); ++i) {
    if (skus[i].properties.size() > kSkuPropertyBytes)
      return "第 " + number(i + 1) + " 个销售属性组合的属性 " + number(skus[i].properties.size()) +
             " 字节，超过 512 字节";
  }
  return {};
}

std::string checkOuterId(const PublishedItem& item) {
  if (item.outerId.size() <= kOuterIdBytes) return {};
  return "商家编码 " + number(item.outerId.size()) + " 字节，超过 64 字节";
}

std::string checkPrice(const PublishedItem& item) {
  double price = 0;
  // Empty or all-blank text gets its own message, apart from an unreadable figure. Any figure not
  // above zero, negative ones included, gets the zero message.
  if (item.price.find_first_not_of(' ') == Text::npos) return "价格为空";
  if (!readNumber(item.price, price)) return "价格“" + gbkToUtf8(item.price) + "”不是数字";
  if (price <= 0) return "价格为 0";
  return {};
}

std::string checkStock(const PublishedItem& item) {
  if (effectiveStock(item) > 0) return {};
  // effectiveStock ignores num when combinations exist, so in that case the wording names the
  // combinations.
  return skuEntriesOf(item.skuProps).empty() ? "库存为 0" : "每个销售属性组合的库存都是 0";
}

std::string checkDescriptionPictures(const PublishedItem& item) {
  // When the seller chose to keep web addresses, remote pictures are expected and nothing is
  // reported.
  if (!item.descriptionPicturesStored) return {};
  const std::size_t remote = remoteDescriptionPictures(item.desc);
  if (remote == 0) return {};
  return "描述里 " + number(remote) + " 张图片没有保存到本地，仍是网络地址";
}

// This order is both the report's order and the order of publishingWarnings' output. The name
// strings are what tools match on.
constexpr std::array<PublishingRule, 12> kRules{{
    {"title-length", "标题不超过 60 字节（GBK，30 个汉字）", checkTitle},
    {"description-length", "描述 5 到 25000 个字符", checkDescription},
    {"main-picture-size", "每张主图不超过 3 MB", checkMainPictureSize},
    {"main-picture-type", "主图只能是 JPG、PNG 或 GIF", checkMainPictureType},
    {"main-picture-count", "主图最多 5 张", checkMainPictureCount},
    {"properties-size", "宝贝属性最多 35 对，且不超过 549 字节", checkProperties},
    {"property-alias-length", "销售属性别名不超过 800 个字符", checkPropertyAlias},
    {"sku-properties-length", "每个销售属性组合的属性不超过 512 字节", checkSkuProperties},
    {"outer-id-length", "商家编码不超过 64 字节", checkOuterId},
    {"price-missing", "价格不能为空或为 0", checkPrice},
    {"stock-zero", "库存不能为 0", checkStock},
    {"description-pictures-remote", "下载描述图片时，每张都要保存到本地（下载失败或被跳过的仍是网络地址）",
     checkDescriptionPictures},
}};

}  // namespace

// Example: "10:5:A:1:2;3:4;20:0:B:1:5;" gives two entries. The first has price 10, quantity 5,
// outer id A and properties "1:2;3:4"; the second has properties "1:5".
std::vector<SkuEntry> skuEntriesOf(std::string_view skuProps) {
  std::vector<SkuEntry> entries;
  for (const Text& part : splitText(skuProps, ";")) {
    if (part.empty()) continue;
    if (std::count(part.begin(), part.end(), ':') >= 3) {
      SkuEntry entry;
      const std::size_t first = part.find(':');
      const std::size_t second = part.find(':', first + 1);
      const std::size_t third = part.find(':', second + 1);
      entry.price = part.substr(0, first);
      entry.quantity = part.substr(first + 1, second - first - 1);
      entry.outerId = part.substr(second + 1, third - second - 1);
      entry.properties = part.substr(third + 1);
      entries.push_back(std::move(entry));
    } else if (!entries.empty()) {
      Text& properties = entries.back().properties;
      if (!properties.empty()) properties += ';';
      properties += part;
    }
  }
  return entries;
}

long long effectiveStock(const PublishedItem& item) {
  // Negative, empty or unreadable figures give 0, and fractions are cut off: "3.9" counts 3.
  const auto figure = [](std::string_view text) {
    double value = 0;
    return readNumber(text, value) && value > 0 ? static_cast<long long>(value) : 0LL;
  };
  const std::vector<SkuEntry> skus = skuEntriesOf(item.skuProps);
  // Combinations, when present, replace the item's num entirely, even when all their quantities
  // are 0.
  if (skus.empty()) return figure(item.num);
  long long total = 0;
  for (const SkuEntry& sku : skus) total += figure(sku.quantity);
  return total;
}

std::span<const PublishingRule> publishingRules() { return kRules; }

std::vector<PublishingWarning> publishingWarnings(const PublishedItem& item) {
  std::vector<PublishingWarning> warnings;
  for (const PublishingRule& rule : kRules) {
    std::string text = rule.check(item);
    if (!text.empty()) warnings.push_back({rule.name, std::move(text)});
  }
  return warnings;
}

}  // namespace mirabex
