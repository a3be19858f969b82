/*
 * Tests the publishing checks run on an item row. A baseline item that breaks no rule is changed
 * in one small way per case, and each case sits just inside or just past one rule's limit. Exactly
 * that rule, or no rule at all, must then appear among the warnings. Further tests check the rule
 * table itself, which must hold twelve distinctly named rules that each state their limit, and how
 * the combination text is split into entries.
 */
#include "collect/publishing_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "support/test_text.h"

namespace mirabex {
namespace {

using testing::gbk;

// A row the platform takes as it is.
PublishedItem keptItem() {
  // Every field sits well inside its limit, so each case below can break one rule without tripping
  // another; the single main picture is a 200000-byte jpg.
  PublishedItem item;
  item.title = gbk("手工陶瓷茶具套装");
  item.desc = gbk("<p>景德镇手工茶具</p><IMG src=\"file:///out/items/t/a.jpg\">");
  item.props = "20000:3275069;1627207:28341;";
  item.propertyAlias = "1627207:28341:" + gbk("青花") + ";";
  // Combination text is price:quantity:outer id: followed by property pairs that run on to the
  // next entry; here it is one combination priced 98.00 with 5 in stock and no outer id.
  item.skuProps = "98.00:5::1627207:28341;20509:28315;";
  item.outerId = "TEA-001";
  item.price = "98.00";
  item.num = "5";
  item.mainPictures = {{.present = true, .bytes = 200'000, .type = "jpg"}};
  return item;
}

Text repeated(std::string_view part, std::size_t times) {
  Text text;
  for (std::size_t i = 0; i < times; ++i) text += part;
  return text;
}

// n "pid:vid" pairs of 4 bytes each ("1:2;" without the last ";"), closed by the program's ";".
Text propertyPairs(std::size_t n) { return repeated("1:2;", n); }

MainPictureFacts jpg(std::uint64_t bytes) { return {.present = true, .bytes = bytes, .type = "jpg"}; }

// name labels the generated test, rule is the expected warning, change is applied to a fresh
// baseline item, and fires says whether that rule must appear.
struct RuleCase {
  const char* name;
  const char* rule;
  std::function<void(PublishedItem&)> change;
  bool fires;
};

// Lets gtest print a case by its name instead of a byte dump of the struct, which holds a
// std::function.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class PublishingRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PublishingRuleTest, FiresOnlyPastItsLimit) {
  const RuleCase& c = GetParam();
  PublishedItem item = keptItem();
  c.change(item);
  std::set<std::string> fired;
  for (const PublishingWarning& warning : publishingWarnings(item)) {
    EXPECT_FALSE(warning.text.empty());
    fired.insert(std::string(warning.rule));
  }
  // The set must equal the expected rule alone, so a change that also trips a neighbouring rule
  // fails the case too.
  if (c.fires) {
    EXPECT_EQ(fired, std::set<std::string>{c.rule});
  } else {
    // The message is only built when the expectation fails, that is when fired holds at least one
    // rule, so begin() is dereferenced only on a non-empty set.
    EXPECT_TRUE(fired.empty()) << *fired.begin();
  }
}

// 3 × 1024 × 1024 = 3145728 bytes; a picture of exactly this size passes and one byte more fires.
constexpr std::uint64_t kThreeMegabytes = 3ull * 1024 * 1024;

// Worked limits: 35 pairs of "1:2;" are 140 bytes and pass while 36 fire, far below the byte
// limit, so properties also have a pair limit. The 549-byte case is 550 bytes with its closing ";"
// and the 550-byte case is 551. The SKU cases count 2 + 250 + 3 + 257 = 512 bytes. Thirty-two
// Chinese characters are 64 GBK bytes of outer id.
INSTANTIATE_TEST_SUITE_P(
    Limits, PublishingRuleTest,
    ::testing::Values(
        // 30 Chinese characters are 60 GBK bytes; one ASCII letter more is over.
        RuleCase{"Title60Bytes", "title-length", [](auto& i) { i.title = repeated(gbk("茶"), 30); }, false},
        RuleCase{"Title61Bytes", "title-length", [](auto& i) { i.title = repeated(gbk("茶"), 30) + "a"; }, true},
        // Characters, not bytes: 4 Chinese characters are 8 bytes and still too short.
        RuleCase{"Description5Characters", "description-length", [](auto& i) { i.desc = gbk("一二三四五"); },
                 false},
        RuleCase{"Description4Characters", "description-length", [](auto& i) { i.desc = gbk("一二三四"); }, true},
        RuleCase{"Description25000Characters", "description-length",
                 [](auto& i) { i.desc = repeated(gbk("字"), 25000); }, false},
        RuleCase{"Description25001Characters", "description-length",
                 [](auto& i) { i.desc = repeated(gbk("字"), 25000) + "x"; }, true},
        RuleCase{"MainPicture3MB", "main-picture-size",
                 [](auto& i) { i.mainPictures.push_back(jpg(kThreeMegabytes)); }, false},
        RuleCase{"MainPictureOver3MB", "main-picture-size",
                 [](auto& i) { i.mainPictures.push_back(jpg(kThreeMegabytes + 1)); }, true},
        RuleCase{"MainPicturePngAndGif", "main-picture-type",
                 [](auto& i) {
                   // png and gif are accepted alongside the baseline's jpg; in the cases below,
                   // webp, an empty type and an absent file each trip main-picture-type.
                   i.mainPictures.push_back({.present = true, .bytes = 10, .type = "png"});
                   i.mainPictures.push_back({.present = true, .bytes = 10, .type = "gif"});
                 },
                 false},
        RuleCase{"MainPictureWebp", "main-picture-type",
                 [](auto& i) { i.mainPictures.push_back({.present = true, .bytes = 10, .type = "webp"}); }, true},
        RuleCase{"MainPictureUnknownType", "main-picture-type",
                 [](auto& i) { i.mainPictures.push_back({.present = true, .bytes = 10, .type = ""}); }, true},
        RuleCase{"MainPictureFileMissing", "main-picture-type",
                 [](auto& i) { i.mainPictures.push_back(MainPictureFacts{}); }, true},
        RuleCase{"FiveMainPictures", "main-picture-count", [](auto& i) { i.mainPictures.assign(5, jpg(1000)); },
                 false},
        RuleCase{"SixMainPictures", "main-picture-count", [](auto& i) { i.mainPictures.assign(6, jpg(1000)); },
                 true},
        RuleCase{"Properties35Pairs", "properties-size", [](auto& i) { i.props = propertyPairs(35); }, false},
        RuleCase{"Properties36Pairs", "properties-size", [](auto& i) { i.props = propertyPairs(36); }, true},
        // 549 bytes in few pairs: the closing ";" the program adds is not counted.
        RuleCase{"Properties549Bytes", "properties-size", [](auto& i) { i.props = "1:" + Text(547, '9') + ";"; },
                 false},
        RuleCase{"Properties550Bytes", "properties-size", [](auto& i) { i.props = "1:" + Text(548, '9') + ";"; },
                 true},
        RuleCase{"Alias800Characters", "property-alias-length",
                 [](auto& i) { i.propertyAlias = "1:2:" + repeated(gbk("蓝"), 796) + ";;"; }, false},
        RuleCase{"Alias801Characters", "property-alias-length",
                 [](auto& i) { i.propertyAlias = "1:2:" + repeated(gbk("蓝"), 797) + ";"; }, true},
        // The second combination's properties are 512 and 513 bytes, spread over two pairs.
        RuleCase{
            "SkuProperties512Bytes", "sku-properties-length",
            [](auto& i) { i.skuProps = "1:1::1:2;9.5:3::1:" + Text(250, '7') + ";2:" + Text(257, '8') + ";"; },
            false},
        RuleCase{
            "SkuProperties513Bytes", "sku-properties-length",
            [](auto& i) { i.skuProps = "1:1::1:2;9.5:3::1:" + Text(250, '7') + ";2:" + Text(258, '8') + ";"; },
            true},
        RuleCase{"OuterId64Bytes", "outer-id-length", [](auto& i) { i.outerId = repeated(gbk("码"), 32); }, false},
        RuleCase{"OuterId65Bytes", "outer-id-length", [](auto& i) { i.outerId = repeated(gbk("码"), 32) + "1"; },
                 true},
        RuleCase{"PriceOneCent", "price-missing", [](auto& i) { i.price = "0.01"; }, false},
        RuleCase{"PriceEmpty", "price-missing", [](auto& i) { i.price = ""; }, true},
        RuleCase{"PriceZero", "price-missing", [](auto& i) { i.price = "0.00"; }, true},
        RuleCase{"PriceNotANumber", "price-missing", [](auto& i) { i.price = gbk("面议"); }, true},
        RuleCase{"StockOneWithoutCombinations", "stock-zero",
                 [](auto& i) {
                   // A lone ";" yields no combination entries, as the parsing test shows, so the
                   // item's own num is the stock that counts.
                   i.skuProps = ";";
                   i.num = "1";
                 },
                 false},
        RuleCase{"StockZeroWithoutCombinations", "stock-zero",
                 [](auto& i) {
                   i.skuProps = ";";
                   i.num = "0";
                 },
                 true},
        // With combinations the platform adds up theirs; the item's own figure does not count.
        RuleCase{"OneCombinationInStock", "stock-zero",
                 [](auto& i) {
                   // Quantity is the second field of each entry: 0 and 1 add up to 1, so num 0 is
                   // ignored.
                   i.skuProps = "1:0::1:2;1:1::1:3;";
                   i.num = "0";
                 },
                 false},
        RuleCase{"EveryCombinationOutOfStock", "stock-zero",
                 [](auto& i) {
                   // Both combinations hold 0, so the sum is 0 and the warning fires even though
                   // num is 50.
                   i.skuProps = "1:0::1:2;1:0::1:3;";
                   i.num = "50";
                 },
                 true},
        RuleCase{"DescriptionPicturesLocal", "description-pictures-remote",
                 [](auto& i) { i.desc += "<td background=\"file:///out/items/t/b.jpg\">x</td>"; }, false},
        RuleCase{"DescriptionPictureRemote", "description-pictures-remote",
                 [](auto& i) { i.desc += "<img alt=\"x\" src=\"http://img.example.test/a.jpg\">"; }, true},
        // Not downloading the description's pictures is the seller's choice, not a failure.
        RuleCase{"DescriptionPictureRemoteByChoice", "description-pictures-remote",
                 [](auto& i) {
                   // With descriptionPicturesStored false, an http address in the description is
                   // expected and must raise no warning.
                   i.desc += "<img src=\"http://img.example.test/a.jpg\">";
                   i.descriptionPicturesStored = false;
                 },
                 false},
        RuleCase{"DescriptionBackgroundRemote", "description-pictures-remote",
                 [](auto& i) { i.desc += "<td background=\"\"https://img.example.test/b.jpg\"\">"; }, true}),
    [](const ::testing::TestParamInfo<RuleCase>& caseInfo) { return std::string(caseInfo.param.name); });

// Every rule has a case on each side of its limit above, and names that the page can carry.
TEST(PublishingRules, EachRuleIsNamedOnceAndHasItsLimit) {
  std::set<std::string_view> names;
  for (const PublishingRule& rule : publishingRules()) {
    EXPECT_TRUE(names.insert(rule.name).second) << rule.name;
    EXPECT_FALSE(rule.limit.empty());
    EXPECT_EQ(rule.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string_view::npos);
  }
  // The Limits cases name twelve distinct rules, so this count ties the table to them.
  EXPECT_EQ(names.size(), 12u);
}

TEST(PublishingRules, CombinationsAreReadWithTheirPropertyPairs) {
  // The second entry starts at "99:0::", which shows that the outer id may be empty; properties
  // keep their inner ";" but lose the last one.
  const std::vector<SkuEntry> skus = skuEntriesOf("98.00:5:A-1:1627207:28341;20509:28315;99:0::1627207:3232483;");
  ASSERT_EQ(skus.size(), 2u);
  EXPECT_EQ(skus[0].price, "98.00");
  EXPECT_EQ(skus[0].quantity, "5");
  EXPECT_EQ(skus[0].outerId, "A-1");
  EXPECT_EQ(skus[0].properties, "1627207:28341;20509:28315");
  EXPECT_EQ(skus[1].properties, "1627207:3232483");
  // A lone ";" is the form used above for an item without combinations.
  EXPECT_TRUE(skuEntriesOf(";").empty());
}

}  // namespace
}  // namespace mirabex
