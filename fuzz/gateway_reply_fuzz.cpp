// A gateway reply, as any server might send it, taken the whole way a worker takes it without a
// network: loaded, judged by the platform-error table when it is an error, read into an item
// record (basic fields, SKU props, description) and written as a CSV row. The row must read with a
// strict RFC 4180 reader as exactly one record of the layout's field count.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "collect/csv_layout.h"
#include "collect/item_record.h"
#include "fuzz_check.h"
#include "settings/options.h"
#include "support/csv_reader.h"
#include "toolkit/xml_document.h"
#include "topapi/platform_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  mirabex::Options settings;
  settings.priceAdjust = provider.ConsumeBool();
  settings.uniformStock = provider.ConsumeBool();
  settings.price = provider.ConsumeBool() ? "100" : "137";
  settings.num = provider.ConsumeBool() ? "100" : "7";
  const mirabex::CsvLayout layout = provider.ConsumeBool() ? mirabex::kCsvLayout4 : mirabex::kCsvLayout5;
  const std::string reply = provider.ConsumeRemainingBytesAsString();

  mirabex::XmlDocument document;
  document.load(reply);
  if (!document.text("@1/msg").empty()) {
    const mirabex::PlatformErrorKind kind = mirabex::classifyPlatformError(document.text("@1/code"));
    FUZZ_CHECK(kind == mirabex::PlatformErrorKind::KeyOrApp || kind == mirabex::PlatformErrorKind::Request ||
               kind == mirabex::PlatformErrorKind::Outage);
  }

  mirabex::ItemRecord record;
  const mirabex::ItemProgress progress{1, 1, 1};
  const mirabex::ItemLogMessage log = [](const mirabex::Text&) {};
  mirabex::extractBasicFields(document, "30000000001", progress, settings, record, log);
  mirabex::extractDescription(document, progress, settings, record, log);
  const mirabex::Text skuProps = mirabex::buildSkuProps(document, settings);
  FUZZ_CHECK(skuProps.empty() || skuProps.ends_with(";"));

  const mirabex::Text row = mirabex::csvRow(record, layout, "detail.tmall.com");
  if (record.title.empty()) {
    FUZZ_CHECK(row.empty());
    return 0;
  }
  FUZZ_CHECK(row.ends_with("\r\n"));
  const auto records = mirabex::testing::readCsvStrict(row);
  FUZZ_CHECK(records.has_value());
  FUZZ_CHECK(records->size() == 1);
  FUZZ_CHECK(static_cast<int>(records->front().size()) == mirabex::csvFieldCount(layout));
  return 0;
}
