// Builds one CSV row from an item whose every field comes from the fuzzer: a row must read, with
// a strict RFC 4180 reader, as exactly one record of the layout's field count.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "collect/csv_layout.h"
#include "collect/item_record.h"
#include "fuzz_check.h"
#include "support/csv_reader.h"

namespace {

using mirabex::ItemRecord;
using mirabex::Text;

// Pointers to members let one loop fill every text field of the record. The order here decides
// which input bytes feed which field, so reordering the list changes what existing corpus inputs
// mean.
constexpr Text ItemRecord::*kFields[] = {
    &ItemRecord::title,
    &ItemRecord::num_iid,
    &ItemRecord::cid,
    &ItemRecord::seller_cids,
    &ItemRecord::location_state,
    &ItemRecord::location_city,
    &ItemRecord::price,
    &ItemRecord::num,
    &ItemRecord::valid_thru,
    &ItemRecord::freight_payer,
    &ItemRecord::ems_fee,
    &ItemRecord::express_fee,
    &ItemRecord::post_fee,
    &ItemRecord::list_time,
    &ItemRecord::props,
    &ItemRecord::modified,
    &ItemRecord::approve_status,
    &ItemRecord::has_warranty,
    &ItemRecord::skuProps,
    &ItemRecord::input_pids,
    &ItemRecord::input_str,
    &ItemRecord::outer_id,
    &ItemRecord::property_alias,
    &ItemRecord::desc,
    &ItemRecord::picture,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // One byte picks between the two layouts, so both field counts are tested.
  const mirabex::CsvLayout layout = provider.ConsumeBool() ? mirabex::kCsvLayout4 : mirabex::kCsvLayout5;
  const std::string mallHost = provider.ConsumeRandomLengthString(32);
  ItemRecord record;
  for (Text ItemRecord::*field : kFields) record.*field = provider.ConsumeRandomLengthString(256);

  const Text row = mirabex::csvRow(record, layout, mallHost);
  // An item without a title must produce no row at all. The checks below apply only to rows that
  // are written.
  if (record.title.empty()) {
    FUZZ_CHECK(row.empty());
    return 0;
  }
  FUZZ_CHECK(row.ends_with("\r\n"));
  // The strict reader rejects any quote or separator that is badly escaped, so fuzzed commas,
  // quotes and line breaks in fields must all be quoted correctly. They must also not split the
  // row into a second record or add extra fields.
  const auto records = mirabex::testing::readCsvStrict(row);
  FUZZ_CHECK(records.has_value());
  FUZZ_CHECK(records->size() == 1);
  FUZZ_CHECK(static_cast<int>(records->front().size()) == mirabex::csvFieldCount(layout));
  return 0;
}
