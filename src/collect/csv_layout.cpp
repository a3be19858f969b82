/*
 * Writes and reads the rows of two CSV import layouts, each described by a table of columns in
 * file order. A column's Kind tells buildRow whether it takes a record field, through a member
 * pointer, or a constant, and whether appendQuoted or appendBare writes it, turning quote markers
 * into real quotes. csvHeader builds each layout's GBK header lines once. csvRowRecord reverses
 * buildRow through csvFields, and csvBodyRows cuts a whole body into the rows it takes.
 */
#include "collect/csv_layout.h"

#include <array>
#include <cstddef>

#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

// While the rows are built the quote of a quoted column is thought of as the marker
// "|*|"; a value holding the marker therefore ends up holding a double quote.
constexpr std::string_view kQuoteMarker = "|*|";

// buildRow switches on this to write a column; readRow reads back only Quoted, Bare and
// AliasQuoted columns, as only those carry a record field back.
enum class Kind {
  Quoted,       // a record field between quotes
  Bare,         // a record field as it is
  Fixed,        // a constant, bare (empty for an empty column)
  FixedQuoted,  // a constant between quotes
  AliasQuoted,  // property_alias + ";" between quotes
  LinkQuoted,   // the mall item-page address between quotes
};

// field points at the ItemRecord member the column writes and is null for the Fixed kinds;
// constant is used only by those, and its empty default makes {header, Kind::Fixed} an empty
// column.
struct Column {
  const char* header;  // UTF-8 here; converted once
  Kind kind;
  Text ItemRecord::*field = nullptr;
  const char* constant = "";
};

using R = ItemRecord;

// Entries are in the file's column order; num_iid feeds three columns here: the quoted id, the
// bare id and the link.
constexpr std::array<Column, 46> kLayout4{{
    {"宝贝名称", Kind::Quoted, &R::title},
    {"宝贝类目", Kind::Bare, &R::cid},
    {"店铺类目", Kind::Quoted, &R::seller_cids},
    {"新旧程度", Kind::Fixed, nullptr, "0"},
    {"省", Kind::Quoted, &R::location_state},
    {"城市", Kind::Quoted, &R::location_city},
    {"出售方式", Kind::FixedQuoted, nullptr, "b"},
    {"宝贝价格", Kind::Bare, &R::price},
    {"加价幅度", Kind::Fixed, nullptr, "0"},
    {"宝贝数量", Kind::Bare, &R::num},
    {"有效期", Kind::Bare, &R::valid_thru},
    {"运费承担", Kind::Bare, &R::freight_payer},
    {"平邮", Kind::Bare, &R::post_fee},
    {"EMS", Kind::Bare, &R::ems_fee},
    {"快递", Kind::Bare, &R::express_fee},
    {"付款方式", Kind::Fixed},
    {"支付宝", Kind::Fixed},
    {"发票", Kind::Fixed, nullptr, "0"},
    {"保修", Kind::Bare, &R::has_warranty},
    {"自动重发", Kind::Fixed, nullptr, "1"},
    {"放入仓库", Kind::Fixed, nullptr, "0"},
    {"橱窗推荐", Kind::Fixed, nullptr, "1"},
    {"开始时间", Kind::Quoted, &R::list_time},
    {"心情故事", Kind::Fixed},
    {"宝贝描述", Kind::Quoted, &R::desc},
    {"宝贝图片", Kind::Fixed},
    {"宝贝属性", Kind::Quoted, &R::props},
    {"团购价", Kind::Fixed},
    {"最小团购件数", Kind::Fixed},
    {"邮费模版ID", Kind::Fixed, nullptr, "0"},
    {"会员打折", Kind::Fixed, nullptr, "0"},
    {"修改时间", Kind::Quoted, &R::modified},
    {"上传状态", Kind::Bare, &R::approve_status},
    {"图片状态", Kind::Fixed},
    {"返点比例", Kind::Fixed, nullptr, "0"},
    {"新图片", Kind::Quoted, &R::picture},
    {"视频", Kind::FixedQuoted},
    {"销售属性组合", Kind::Quoted, &R::skuProps},
    {"用户输入ID串", Kind::Quoted, &R::input_pids},
    {"用户输入名-值对", Kind::Quoted, &R::input_str},
    {"商家编码", Kind::Quoted, &R::outer_id},
    {"销售属性别名", Kind::AliasQuoted, &R::property_alias},
    {"代充类型", Kind::Fixed, nullptr, "0"},
    {"宝贝编号", Kind::Quoted, &R::num_iid},
    {"数字ID", Kind::Bare, &R::num_iid},
    {"宝贝链接", Kind::LinkQuoted, &R::num_iid},
}};

// Unlike 4.x, propAlias is plain Quoted, so no ";" is added, and there is no link column, so
// mallHost goes unused for this layout.
constexpr std::array<Column, 44> kLayout5{{
    {"title", Kind::Quoted, &R::title},
    {"cid", Kind::Bare, &R::cid},
    {"seller_cids", Kind::Quoted, &R::seller_cids},
    {"stuff_status", Kind::Fixed, nullptr, "1"},
    {"location_state", Kind::Quoted, &R::location_state},
    {"location_city", Kind::Quoted, &R::location_city},
    {"item_type", Kind::FixedQuoted, nullptr, "b"},
    {"price", Kind::Bare, &R::price},
    {"auction_increment", Kind::Fixed, nullptr, "0"},
    {"num", Kind::Bare, &R::num},
    {"valid_thru", Kind::Bare, &R::valid_thru},
    {"freight_payer", Kind::Bare, &R::freight_payer},
    {"post_fee", Kind::Bare, &R::post_fee},
    {"ems_fee", Kind::Bare, &R::ems_fee},
    {"express_fee", Kind::Bare, &R::express_fee},
    {"has_invoice", Kind::Fixed, nullptr, "0"},
    {"has_warranty", Kind::Bare, &R::has_warranty},
    {"approve_status", Kind::Fixed, nullptr, "1"},
    {"has_showcase", Kind::Fixed, nullptr, "0"},
    {"list_time", Kind::Quoted, &R::list_time},
    {"description", Kind::Quoted, &R::desc},
    {"cateProps", Kind::Quoted, &R::props},
    {"postage_id", Kind::Fixed, nullptr, "0"},
    {"has_discount", Kind::Fixed, nullptr, "0"},
    {"modified", Kind::Quoted, &R::modified},
    {"upload_fail_msg", Kind::Bare, &R::approve_status},
    {"picture_status", Kind::Fixed},
    {"auction_point", Kind::Fixed, nullptr, "0"},
    {"picture", Kind::Quoted, &R::picture},
    {"video", Kind::FixedQuoted},
    {"skuProps", Kind::Quoted, &R::skuProps},
    {"inputPids", Kind::Quoted, &R::input_pids},
    {"inputValues", Kind::Quoted, &R::input_str},
    {"outer_id", Kind::Quoted, &R::outer_id},
    {"propAlias", Kind::Quoted, &R::property_alias},
    {"auto_fill", Kind::Fixed, nullptr, "0"},
    {"num_id", Kind::Bare, &R::num_iid},
    {"local_cid", Kind::Fixed, nullptr, "0"},
    {"navigation_type", Kind::Fixed, nullptr, "2"},
    {"user_name", Kind::Fixed},
    {"syncStatus", Kind::Fixed, nullptr, "1"},
    {"is_lighting_consigment", Kind::Fixed, nullptr, "0"},
    {"is_xinpin", Kind::Fixed, nullptr, "0"},
    {"foodparame", Kind::Fixed},
}};

// The third 5.x header line: the Chinese names of the same 44 columns.
constexpr std::array<const char*, 44> kLayout5Chinese{
    "宝贝名称", "宝贝类目", "店铺类目", "新旧程度", "省", "城市", "出售方式", "宝贝价格", "加价幅度",
    "宝贝数量", "有效期", "运费承担", "平邮", "EMS", "快递", "发票", "保修", "放入仓库", "橱窗推荐",
    "开始时间", "宝贝描述", "宝贝属性", "邮费模版ID", "会员打折", "修改时间", "上传状态", "图片状态",
    "返点比例", "新图片", "视频", "销售属性组合", "用户输入ID串", "用户输入名-值对", "商家编码",
    "销售属性别名", "代充类型", "数字ID", "本地ID", "宝贝分类", "账户名称", "宝贝状态", "闪电发货",
    "新品", "食品专项"};

// Converts each header from UTF-8 to GBK on every call; csvHeader's statics make that happen once
// per layout.
template <std::size_t N>
Text joinedNames(const std::array<Column, N>& columns) {
  Text line;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) line += ',';
    line += utf8ToGbk(columns[i].header);
  }
  return line;
}

Text buildHeader4() { return joinedNames(kLayout4) + " \r\n"; }

Text buildHeader5() {
  // The version text plus 43 commas splits into 44 fields, like the other header lines and every
  // data row.
  Text header = "version 1.00" + Text(43, ',') + "\r\n";
  header += joinedNames(kLayout5) + "\r\n";
  for (std::size_t i = 0; i < kLayout5Chinese.size(); ++i) {
    if (i > 0) header += ',';
    header += utf8ToGbk(kLayout5Chinese[i]);
  }
  header += "\r\n";
  return header;
}

// A quoted column's content as it reads between its quotes. A run of quotes of even
// length already reads back (the description's doubled "&quot;"), so it is left as
// it is; an odd run gets one more quote, or it would end the field early.
void appendQuoted(Text& row, std::string_view value) {
  // Markers become quotes before runs are counted: a|*|b resolves to a"b, a run of one, and is
  // written as a""b.
  const Text resolved = replaceAllText(value, kQuoteMarker, "\"");
  row += '"';
  std::size_t i = 0;
  while (i < resolved.size()) {
    if (resolved[i] != '"') {
      row += resolved[i++];
      continue;
    }
    // Counts the whole run of quotes: a run of 2 is written as 2, a run of 3 as 4, so each quote
    // run inside the field has even length.
    std::size_t run = 0;
    while (i < resolved.size() && resolved[i] == '"') ++run, ++i;
    row.append(run % 2 == 1 ? run + 1 : run, '"');
  }
  row += '"';
}

// A bare column stays bare unless it holds something that would split or end the row.
void appendBare(Text& row, std::string_view value) {
  const Text resolved = replaceAllText(value, kQuoteMarker, "\"");
  // Only a comma, quote, CR or LF forces quoting, and then every quote is doubled, unlike
  // appendQuoted: 1,5 is written as "1,5".
  if (resolved.find_first_of(",\"\r\n") == Text::npos) {
    row += resolved;
    return;
  }
  row += '"';
  for (char c : resolved) {
    if (c == '"') row += '"';
    row += c;
  }
  row += '"';
}

template <std::size_t N>
Text buildRow(const std::array<Column, N>& columns, const ItemRecord& record, std::string_view mallHost) {
  Text row;
  // Reserves a fixed 512 bytes plus the three fields that can be long, to cut regrowth while the
  // row is built.
  row.reserve(512 + record.desc.size() + record.skuProps.size() + record.props.size());
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) row += ',';
    const Column& column = columns[i];
    switch (column.kind) {
      case Kind::Quoted:
        appendQuoted(row, record.*column.field);
        break;
      case Kind::Bare:
        appendBare(row, record.*column.field);
        break;
      case Kind::Fixed:
        row += column.constant;
        break;
      case Kind::FixedQuoted:
        appendQuoted(row, column.constant);
        break;
      case Kind::AliasQuoted:
        // The alias gets a trailing ";" before quoting, so x is written as "x;".
        appendQuoted(row, record.*column.field + ";");
        break;
      case Kind::LinkQuoted: {
        Text link = "http://";
        // mallHost is inserted as given, port and all, and the link ends in an ampersand after the
        // id.
        link += mallHost;
        link += "/item.htm?id=";
        link += record.*column.field;
        link += '&';
        appendQuoted(row, link);
        break;
      }
    }
  }
  row += "\r\n";
  return row;
}

// The fields of one RFC 4180 row: quoted fields lose their quotes and read "" as one quote.
std::vector<Text> csvFields(std::string_view row) {
  while (!row.empty() && (row.back() == '\n' || row.back() == '\r')) row.remove_suffix(1);
  // Starts with one empty field, so an empty row yields one empty field and each unquoted comma
  // opens the next; a quote opens quoting even mid-field. Example: a,"b""c" yields a and b"c.
  std::vector<Text> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const char c = row[i];
    if (quoted) {
      if (c != '"') {
        fields.back() += c;
      } else if (i + 1 < row.size() && row[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

template <std::size_t N>
ItemRecord readRow(const std::array<Column, N>& columns, std::string_view row) {
  ItemRecord record;
  std::vector<Text> fields = csvFields(row);
  // Fields past the table are ignored; a short row leaves the remaining record fields empty.
  for (std::size_t i = 0; i < N && i < fields.size(); ++i) {
    const Column& column = columns[i];
    // A field fed by several columns keeps its first non-empty value, so in 4.x num_iid comes from
    // the quoted id column, and the link column is never read back.
    if ((column.kind == Kind::Quoted || column.kind == Kind::Bare || column.kind == Kind::AliasQuoted) &&
        (record.*column.field).empty()) {
      record.*column.field = std::move(fields[i]);
    }
  }
  return record;
}

}  // namespace

Text csvHeader(CsvLayout layout) {
  // Function-local statics: each header is built once, on the first call, and copied out
  // afterwards.
  static const Text kHeader4 = buildHeader4();
  static const Text kHeader5 = buildHeader5();
  // Any layout other than the 4.x one gets the 5.x header; csvRow, csvFieldCount and csvRowRecord
  // choose the same way.
  return layout == kCsvLayout4 ? kHeader4 : kHeader5;
}

Text csvRow(const ItemRecord& record, CsvLayout layout, std::string_view mallHost) {
  // An empty title gives an empty string, not a row of empty columns.
  if (record.title.empty()) return {};
  return layout == kCsvLayout4 ? buildRow(kLayout4, record, mallHost) : buildRow(kLayout5, record, mallHost);
}

int csvFieldCount(CsvLayout layout) {
  return layout == kCsvLayout4 ? static_cast<int>(kLayout4.size()) : static_cast<int>(kLayout5.size());
}

}  // namespace mirabex

namespace mirabex {

ItemRecord csvRowRecord(std::string_view row, CsvLayout layout) {
  return layout == kCsvLayout4 ? readRow(kLayout4, row) : readRow(kLayout5, row);
}

// Each quote flips the quoted state, so a doubled quote leaves it as it was; only an LF outside
// quotes ends a row, which keeps its CR LF. Example: a,"x<LF>y"<CR><LF>b gives two rows.
std::vector<std::string_view> csvBodyRows(std::string_view body) {
  std::vector<std::string_view> rows;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '"') {
      quoted = !quoted;
    } else if (body[i] == '\n' && !quoted) {
      rows.push_back(body.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  // Trailing text with no line break becomes the last row; an empty body gives no rows.
  if (start < body.size()) rows.push_back(body.substr(start));
  return rows;
}

}  // namespace mirabex
