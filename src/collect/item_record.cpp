/*
 * Fills an ItemRecord from an item_get XML response: every field is read under
 * item_get_response/item/, prices and combination stock follow the options, and each extraction
 * step is framed by a start and a done log line sent to an optional callback.
 */
#include "collect/item_record.h"

#include <string>

#include "collect/item_transforms.h"
#include "collect/run_messages.h"
#include "toolkit/xml_document.h"

namespace mirabex {
namespace {

constexpr std::string_view kItemPath = "item_get_response/item/";
constexpr std::string_view kSkusPath = "item_get_response/item/skus";

Text itemText(const XmlDocument& response, std::string_view field) {
  Text path(kItemPath);
  path += field;
  return response.text(path);
}

void logMessage(const ItemLogMessage& log, const Text& message) {
  if (log) log(message);
}

// Prices are scaled only with priceAdjust set, to as many decimal places as decimalPlacesOf finds
// in priceNum.
Text scaledIfAdjusting(const Text& price, const Options& settings) {
  if (!settings.priceAdjust) return price;
  return scaledPriceText(price, settings.price, decimalPlacesOf(settings.priceNum));
}

}  // namespace

// Walks combination indices from last to first and puts each entry in front of what was built, so
// the result lists them in document order: with two, index 2 goes in first and index 1 ends up
// before it.
Text buildSkuProps(const XmlDocument& response, const Options& settings) {
  const int count = response.countChildren(kSkusPath);
  Text skuProps;
  for (int i = 1; i <= count; ++i) {
    const int idx = count + 1 - i;
    Text base(kSkusPath);
    base += "/@";
    base += std::to_string(idx);
    const Text price = scaledIfAdjusting(response.text(base + "/price"), settings);
    // With uniformStock, every combination's quantity becomes the options' num instead of its own.
    const Text quantity = settings.uniformStock ? settings.num : response.text(base + "/quantity");
    Text entry = price;
    entry += ':';
    entry += quantity;
    entry += ':';
    entry += response.text(base + "/outer_id");
    entry += ':';
    entry += response.text(base + "/properties");
    entry += ';';
    entry += skuProps;
    // Trimming applies to the whole accumulated string on each pass, not just the new entry.
    skuProps = trimText(entry);
  }
  // With no combinations the loop does nothing and the result is a lone semicolon.
  skuProps += ';';
  return skuProps;
}

void extractBasicFields(const XmlDocument& response, const Text& itemId, const ItemProgress& progress,
                        const Options& settings, ItemRecord& record, const ItemLogMessage& log) {
  logMessage(log, basicFieldsStartLine(progress.workerNumber, progress.row, progress.totalRows));

  record.num_iid = itemId;
  record.title = applyReplacementPairs(cleanTitle(itemText(response, "title")), settings);
  record.cid = itemText(response, "cid");
  record.seller_cids = itemText(response, "seller_cids");
  record.location_state = itemText(response, "location/state");
  record.location_city = itemText(response, "location/city");
  // Scaled once per item, whether or not it has combinations.
  record.price = scaledIfAdjusting(itemText(response, "price"), settings);
  // The item's own stock stays as listed; only the combinations get the uniform figure.
  record.num = itemText(response, "num");
  record.valid_thru = itemText(response, "valid_thru");
  // How the freight payer is coded depends on layout4Checked.
  record.freight_payer = freightPayerCode(itemText(response, "freight_payer"), settings.layout4Checked);
  record.ems_fee = itemText(response, "ems_fee");
  record.express_fee = itemText(response, "express_fee");
  record.post_fee = itemText(response, "post_fee");
  record.list_time = itemText(response, "list_time");
  record.props = propsWithTrailingSemicolon(itemText(response, "props"));
  record.modified = itemText(response, "modified");
  record.approve_status = approveStatusCode(itemText(response, "approve_status"));
  record.has_warranty = warrantyCode(itemText(response, "has_warranty"));

  record.skuProps = buildSkuProps(response, settings);

  record.input_pids = itemText(response, "input_pids");
  record.input_str = itemText(response, "input_str");
  record.outer_id = itemText(response, "outer_id");
  // The semicolon is appended even when the alias is empty.
  record.property_alias = itemText(response, "property_alias") + ";";

  logMessage(log, basicFieldsDoneLine(progress.workerNumber, progress.row, progress.totalRows));
}

void extractDescription(const XmlDocument& response, const ItemProgress& progress, const Options& settings,
                        ItemRecord& record, const ItemLogMessage& log) {
  logMessage(log, descriptionStartLine(progress.workerNumber, progress.row, progress.totalRows));
  // The description gets the same replacement pairs as the title, after its own cleaning.
  record.desc = applyReplacementPairs(cleanDescription(itemText(response, "desc")), settings);
  logMessage(log, descriptionDoneLine(progress.workerNumber, progress.row, progress.totalRows));
}

}  // namespace mirabex
