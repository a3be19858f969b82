#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/gbk_text.h"

namespace mirabex {

// One main picture of a row as its file in the picture folder shows it.
struct MainPictureFacts {
  bool present = false;  // the file is there
  std::uint64_t bytes = 0;
  Text type;  // "jpg", "png", "gif", "bmp", "webp", "tiff"; empty when the bytes are none of them
};

// What the platform checks when a copied row is published, as the CSV row holds it (GBK).
struct PublishedItem {
  Text title;
  Text desc;
  Text props;          // "pid:vid;pid:vid;" as written, with the program's closing ";"
  Text propertyAlias;  // "pid:vid:alias;..." as written, with the program's closing ";" (two in 4.x)
  Text skuProps;       // "price:quantity:outer_id:pid:vid;pid:vid;" per combination
  Text outerId;
  Text price;
  Text num;
  std::vector<MainPictureFacts> mainPictures;
  // The run was to store the description's pictures ("下载描述图片"): a web address left in it is a
  // picture that failed or was passed over. Without it the seller chose to keep the addresses.
  bool descriptionPicturesStored = true;
};

// One sales-property combination of a skuProps text.
struct SkuEntry {
  Text price;
  Text quantity;
  Text outerId;
  Text properties;  // "pid:vid;pid:vid"
};
// The combinations in their order. A new one begins at a part with at least three colons
// (price:quantity:outer_id:...); the parts between are the "pid:vid" pairs of the one before.
std::vector<SkuEntry> skuEntriesOf(std::string_view skuProps);

// The stock the platform takes: the sum of the combinations' quantities when there are any, else
// the item's own figure. Empty or unreadable figures count as 0.
long long effectiveStock(const PublishedItem& item);

// A limit the platform documents for publishing an item. Nothing in the CSV changes by it; the
// report shows which rows would be refused.
struct PublishingRule {
  std::string_view name;   // stable, for tools: the report's data-rule
  std::string_view limit;  // the documented limit, in words (UTF-8)
  // The warning (UTF-8) when the item breaks the rule; empty when it keeps it.
  std::string (*check)(const PublishedItem& item);
};

// Every rule, in the order the report lists them.
std::span<const PublishingRule> publishingRules();

struct PublishingWarning {
  std::string_view rule;  // PublishingRule::name
  std::string text;       // UTF-8
};
std::vector<PublishingWarning> publishingWarnings(const PublishedItem& item);

}  // namespace mirabex
