/*
 * Checks the exact row and header text written for two CSV layouts against golden strings built
 * from one known item, and checks that awkward field values still parse as exactly one row of the
 * layout's field count. knownItem supplies the baseline record that every test starts from. The
 * parameterised reader test changes one field through a member pointer, then compares the parsed
 * fields with those of the unchanged golden row to find where the value landed.
 * testing::readCsvStrict decides whether a row is well formed: a row that it fails to parse, or
 * splits into a different field count, breaks the layout.
 */
#include "collect/csv_layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/csv_reader.h"
#include "support/test_text.h"

namespace mirabex {
namespace {

using testing::gbk;

// Only layout 4 has a link column, so only kGoldenRow4 ends with a link built from this host.
constexpr std::string_view kMallHost = "detail.tmall.com";

// One item as it reaches the CSV: already extracted and transformed, pictures listed.
ItemRecord knownItem() {
  ItemRecord r;
  r.num_iid = "12345678901";
  r.title = gbk("韩版连衣裙 2013 新款");
  r.cid = "50010850";
  r.seller_cids = ",111,222,";
  r.location_state = gbk("浙江");
  r.location_city = gbk("杭州");
  r.price = "15";
  r.num = "30";
  r.valid_thru = "14";
  r.freight_payer = "2";
  r.ems_fee = "20.00";
  r.express_fee = "10.00";
  r.post_fee = "5.00";
  r.list_time = "2013-04-25 07:42:46";
  r.props = "20000:3275069;1627207:28341;";
  r.modified = "2013-04-26 08:00:00";
  r.approve_status = "200";
  r.has_warranty = "1";
  r.skuProps = "15:100:S1:1627207:28341;;";
  r.input_pids = "20000";
  r.input_str = gbk("自有品牌");
  r.outer_id = "A-01";
  r.property_alias = gbk("1627207:28341:大红;");
  // Quotes that are already doubled are written as they stand, inside a quoted field, in both
  // golden rows.
  r.desc = gbk("<p>A，B \"\"好\"\" C</p>");  // the description clean-up's doubled quotes
  r.picture = "0123456789abcdef0123456789abcdef:1:0:|;";
  return r;
}

// Written out from the column tables, field by field.
const char* const kGoldenRow4 =
    "\"韩版连衣裙 2013 新款\",50010850,\",111,222,\",0,\"浙江\",\"杭州\",\"b\",15,0,30,14,2,5.00,20.00,10.00,,,0,1,"
    "1,0,1,\"2013-04-25 07:42:46\",,\"<p>A，B \"\"好\"\" C</p>\",,\"20000:3275069;1627207:28341;\",,,0,0,"
    "\"2013-04-26 08:00:00\",200,,0,\"0123456789abcdef0123456789abcdef:1:0:|;\",\"\",\"15:100:S1:1627207:28341;;\","
    "\"20000\",\"自有品牌\",\"A-01\",\"1627207:28341:大红;;\",0,\"12345678901\",12345678901,"
    "\"http://detail.tmall.com/item.htm?id=12345678901&\"\r\n";

// Compared with kGoldenRow4, layout 5 writes new-or-used as 1 rather than 0, keeps propAlias
// without the extra ";" that layout 4 appends, writes the item id once and bare, and ends with
// fixed trailing values in place of a link.
const char* const kGoldenRow5 =
    "\"韩版连衣裙 2013 新款\",50010850,\",111,222,\",1,\"浙江\",\"杭州\",\"b\",15,0,30,14,2,5.00,20.00,10.00,0,1,1,"
    "0,\"2013-04-25 07:42:46\",\"<p>A，B \"\"好\"\" C</p>\",\"20000:3275069;1627207:28341;\",0,0,"
    "\"2013-04-26 08:00:00\",200,,0,\"0123456789abcdef0123456789abcdef:1:0:|;\",\"\",\"15:100:S1:1627207:28341;;\","
    "\"20000\",\"自有品牌\",\"A-01\",\"1627207:28341:大红;\",0,12345678901,0,2,,1,0,0,\r\n";

// A single line whose last field name is followed by a blank before the CRLF; the blank is part of
// the expected bytes.
const char* const kHeader4 =
    "宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,有效期,运费承担,平邮,EMS,快递,"
    "付款方式,支付宝,发票,保修,自动重发,放入仓库,橱窗推荐,开始时间,心情故事,宝贝描述,宝贝图片,宝贝属性,团购价,"
    "最小团购件数,邮费模版ID,会员打折,修改时间,上传状态,图片状态,返点比例,新图片,视频,销售属性组合,用户输入ID串,"
    "用户输入名-值对,商家编码,销售属性别名,代充类型,宝贝编号,数字ID,宝贝链接 \r\n";

// Three lines: a version line padded with commas, the English field names, then the Chinese ones.
// With one data row, layout 5 therefore reads as four records and layout 4 as two.
const char* const kHeader5 =
    "version 1.00,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\r\n"
    "title,cid,seller_cids,stuff_status,location_state,location_city,item_type,price,auction_increment,num,"
    "valid_thru,freight_payer,post_fee,ems_fee,express_fee,has_invoice,has_warranty,approve_status,has_showcase,"
    "list_time,description,cateProps,postage_id,has_discount,modified,upload_fail_msg,picture_status,"
    "auction_point,picture,video,skuProps,inputPids,inputValues,outer_id,propAlias,auto_fill,num_id,local_cid,"
    "navigation_type,user_name,syncStatus,is_lighting_consigment,is_xinpin,foodparame\r\n"
    "宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,有效期,运费承担,平邮,EMS,快递,"
    "发票,保修,放入仓库,橱窗推荐,开始时间,宝贝描述,宝贝属性,邮费模版ID,会员打折,修改时间,上传状态,图片状态,返点比例,"
    "新图片,视频,销售属性组合,用户输入ID串,用户输入名-值对,商家编码,销售属性别名,代充类型,数字ID,本地ID,宝贝分类,"
    "账户名称,宝贝状态,闪电发货,新品,食品专项\r\n";


TEST(CsvLayout, GoldenRowsOfAKnownItem) {
  // gbk converts the UTF-8 golden literal into the GBK bytes that csvRow returns.
  EXPECT_EQ(csvRow(knownItem(), kCsvLayout4, kMallHost), gbk(kGoldenRow4));
  EXPECT_EQ(csvRow(knownItem(), kCsvLayout5, kMallHost), gbk(kGoldenRow5));
}

TEST(CsvLayout, HeaderLines) {
  EXPECT_EQ(csvHeader(kCsvLayout4), gbk(kHeader4));
  EXPECT_EQ(csvHeader(kCsvLayout5), gbk(kHeader5));
}

// Every record, the comma-padded version line included, must split into exactly csvFieldCount
// fields. The last record's first field must come back as the unquoted title.
TEST(CsvLayout, HeadersAndGoldenRowsReadAsTheLayoutsFieldCount) {
  for (const CsvLayout layout : {kCsvLayout4, kCsvLayout5}) {
    const auto records = testing::readCsvStrict(csvHeader(layout) + csvRow(knownItem(), layout, kMallHost));
    ASSERT_TRUE(records.has_value()) << static_cast<int>(layout);
    ASSERT_EQ(records->size(), layout == kCsvLayout4 ? 2u : 4u);
    for (const auto& record : *records) EXPECT_EQ(static_cast<int>(record.size()), csvFieldCount(layout));
    EXPECT_EQ(records->back().front(), gbk("韩版连衣裙 2013 新款"));
  }
}

TEST(CsvLayout, EmptyTitleGivesNoRow) {
  ItemRecord record = knownItem();
  record.title.clear();
  // An empty title yields empty row text for both layouts, which CsvBody::appendRow then refuses.
  EXPECT_EQ(csvRow(record, kCsvLayout4, kMallHost), "");
  EXPECT_EQ(csvRow(record, kCsvLayout5, kMallHost), "");
}

TEST(CsvLayout, LinkColumnUsesTheConfiguredMallHost) {
  const Text row = csvRow(knownItem(), kCsvLayout4, "mall.sandbox.test:8080");
  // The host is inserted verbatim, port included.
  EXPECT_TRUE(row.ends_with(",\"http://mall.sandbox.test:8080/item.htm?id=12345678901&\"\r\n"));
}

// Texts that a gateway answer can carry and that would break the row if written
// as they are; each must still read as one row of the layout's fields, holding the value.
struct HostileCase {
  const char* name;
  // A member pointer lets one test body overwrite any Text field of the record.
  Text ItemRecord::*field;
  std::string value;  // UTF-8
  // What a strict reader must return for the field. It differs from value only where a whole "|*|"
  // marker is resolved into a quote: "a|*|b" reads as a"b, and "|*|5" in the bare num column reads
  // as "5. Half markers such as "x|*" stay as written.
  std::string readsAs;
};

class CsvRowUnderAReader : public ::testing::TestWithParam<HostileCase> {};

TEST_P(CsvRowUnderAReader, ReadsAsExactlyOneRowOfTheLayout) {
  const HostileCase& c = GetParam();
  for (const CsvLayout layout : {kCsvLayout4, kCsvLayout5}) {
    SCOPED_TRACE(static_cast<int>(layout));
    ItemRecord record = knownItem();
    // Case values are written in UTF-8 and converted to GBK before they go into the record.
    record.*c.field = gbk(c.value);
    const auto records = testing::readCsvStrict(csvRow(record, layout, kMallHost));
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 1u);
    const auto& fields = records->front();
    ASSERT_EQ(static_cast<int>(fields.size()), csvFieldCount(layout));

    // Where the value landed: compare against the golden row with only this field changed.
    const auto golden = testing::readCsvStrict(csvRow(knownItem(), layout, kMallHost));
    ASSERT_TRUE(golden.has_value());
    // Counts the fields that differ from the golden row. Each of them must equal readsAs, and at
    // least one must differ, so a value that is silently dropped fails the test.
    int changed = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i] == golden->front()[i]) continue;
      ++changed;
      // Printed 1-based so it matches a spreadsheet's column count.
      EXPECT_EQ(fields[i], gbk(c.readsAs)) << "column " << i + 1;
    }
    EXPECT_GE(changed, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvRowUnderAReader,
    ::testing::Values(HostileCase{"LoneQuoteInTitle", &ItemRecord::title, "韩版\"连衣裙", "韩版\"连衣裙"},
                    HostileCase{"LoneQuoteInDescription", &ItemRecord::desc, "<a href=\"x>y", "<a href=\"x>y"},
                    HostileCase{"QuoteBesideDoubledQuotes", &ItemRecord::desc, "a\"\"\"b", "a\"\"b"},
                    HostileCase{"MarkerInDescription", &ItemRecord::desc, "a|*|b", "a\"b"},
                    HostileCase{"MarkerHalfAtTheEnd", &ItemRecord::outer_id, "x|*", "x|*"},
                    HostileCase{"MarkerHalfAtTheStart", &ItemRecord::input_str, "*|x", "*|x"},
                    HostileCase{"LineFeedInTitle", &ItemRecord::title, "a\nb", "a\nb"},
                    HostileCase{"CrLfInProperties", &ItemRecord::input_str, "a\r\nb", "a\r\nb"},
                    HostileCase{"CommaInBareColumn", &ItemRecord::cid, "1,2", "1,2"},
                    HostileCase{"QuoteInBareColumn", &ItemRecord::price, "1\"", "1\""},
                    HostileCase{"MarkerInBareColumn", &ItemRecord::num, "|*|5", "\"5"},
                    HostileCase{"LineFeedInBareColumn", &ItemRecord::valid_thru, "1\n4", "1\n4"}),
    [](const ::testing::TestParamInfo<HostileCase>& caseInfo) { return std::string(caseInfo.param.name); });

// Text that already reads back correctly is not escaped again: the doubled quotes stay doubled,
// and "|x*" and "50|*" hold no whole marker, so nothing is replaced. That holds even in the bare
// cid column.
TEST(CsvLayout, ValuesThatAlreadyReadBackStayByteForByte) {
  ItemRecord record = knownItem();
  record.desc = gbk("<img src=\"\"a.jpg\"\"> |x* ，");
  record.cid = "50|*";  // no whole marker: nothing to resolve in a bare column
  const Text row = csvRow(record, kCsvLayout5, kMallHost);
  EXPECT_NE(row.find(gbk("\"<img src=\"\"a.jpg\"\"> |x* ，\"")), Text::npos);
  EXPECT_NE(row.find(",50|*,"), Text::npos);
}

}  // namespace
}  // namespace mirabex
