#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mirabex::testing {

// One card of a copy report, as a reader of the page finds it.
struct ReportCard {
  std::string itemId;                     // data-item-id, character references resolved
  std::string classes;                    // the article's class attribute
  std::vector<std::string> pictureLinks;  // img src, as written
  std::vector<std::string> rules;         // data-rule of each warning
  std::string text;                       // the card's text, references resolved
};

// A copy report read strictly: only the page's own elements, every attribute double-quoted, every
// element closed in order, no raw "<", ">" or unknown "&" in text or attribute values. A title that
// leaked into the markup (a <script>, a stray quote) makes `problem` say where.
struct ReportPage {
  std::string problem;  // empty when the page reads cleanly
  std::vector<ReportCard> cards;
  std::vector<std::string> pictureLinks;  // every img src of the page
  std::string text;                       // all text outside <style>, references resolved
};
ReportPage readReportPage(std::string_view html);

// The file a relative picture link of the page at `page` names (percent-decoded), or empty when it
// is not a relative link.
std::filesystem::path linkedFile(const std::filesystem::path& page, std::string_view link);

}  // namespace mirabex::testing
