/*
 * Checks a generated report page with a small strict HTML reader and collects what a reader of the
 * page would see. readReportPage walks the text after the doctype: it resolves references in runs
 * of text, and readTag parses each tag into a Tag. A stack of open element names enforces nesting.
 * While an article is open, a pointer to its card also receives that card's text, picture links
 * and warning rules. Reading stops at the first problem, which is recorded with a byte offset
 * where one is known. linkedFile maps a relative picture link back to a file beside the page.
 */
#include "support/report_page.h"

#include <set>
#include <utility>

namespace mirabex::testing {
namespace {

// Any element outside this list is a problem. The void elements in the second list are never
// pushed onto the open stack, so a closing tag for one is reported as closing the wrong element.
const std::set<std::string, std::less<>> kElements{
    "html", "head", "meta",  "title", "style", "body", "i",   "header", "h1",   "h2",      "p",   "dl", "div",
    "dt",   "dd",   "table", "tr",    "th",    "td",   "nav", "a",      "main", "article", "img", "ul", "li"};
const std::set<std::string, std::less<>> kVoidElements{"meta", "img"};

// Names may use only lowercase ASCII letters, digits and "-", so an uppercase tag or attribute
// name stops the reader.
bool nameCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Resolves the five references the page uses; false on any other "&".
bool resolveReferences(std::string_view raw, std::string& out) {
  static const std::pair<std::string_view, char> kReferences[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '<' || raw[i] == '>') return false;
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    bool known = false;
    for (const auto& [reference, character] : kReferences) {
      if (raw.substr(i, reference.size()) == reference) {
        out += character;
        // Jumps to the last character of the reference, because the loop's own increment moves
        // past it: "&amp;" advances i by 4, then 1.
        i += reference.size() - 1;
        known = true;
        break;
      }
    }
    if (!known) return false;
  }
  return true;
}

struct Tag {
  std::string name;
  bool closing = false;
  std::vector<std::pair<std::string, std::string>> attributes;
  // Returns an empty string for a missing attribute; has tells a missing attribute apart from an
  // empty one. If an attribute appears twice, the first value is used.
  std::string attribute(std::string_view key) const {
    for (const auto& [attributeName, value] : attributes)
      if (attributeName == key) return value;
    return {};
  }
  bool has(std::string_view key) const {
    for (const auto& pair : attributes)
      if (pair.first == key) return true;
    return false;
  }
};

// Reads the tag at `pos` (a "<"); empty problem when it is well-formed.
std::string readTag(std::string_view html, std::size_t& pos, Tag& tag) {
  std::size_t i = pos + 1;
  // The comma operator marks the tag as closing and steps past the "/" in one statement.
  if (i < html.size() && html[i] == '/') tag.closing = true, ++i;
  while (i < html.size() && nameCharacter(html[i])) tag.name += html[i++];
  if (tag.name.empty()) return "a \"<\" that opens no element";
  for (;;) {
    while (i < html.size() && html[i] == ' ') ++i;
    if (i >= html.size()) return "an element that never closes";
    if (html[i] == '>') break;
    std::string key;
    while (i < html.size() && nameCharacter(html[i])) key += html[i++];
    if (key.empty()) return "a stray character in <" + tag.name + ">";
    // Each attribute must be written exactly name="value", with no spaces around "=". Bare values,
    // single quotes and attributes without a value are all rejected.
    if (i + 1 >= html.size() || html[i] != '=' || html[i + 1] != '"')
      return "attribute " + key + " of <" + tag.name + "> is not double-quoted";
    // The value ends at the next double quote, so a quote inside a value must be written &quot;.
    const std::size_t end = html.find('"', i + 2);
    if (end == std::string_view::npos) return "an attribute value that never ends";
    std::string value;
    if (!resolveReferences(html.substr(i + 2, end - i - 2), value))
      return "a raw \"<\", \">\" or unknown \"&\" in attribute " + key;
    tag.attributes.emplace_back(std::move(key), std::move(value));
    i = end + 1;
  }
  pos = i + 1;
  return {};
}

}  // namespace

ReportPage readReportPage(std::string_view html) {
  ReportPage page;
  constexpr std::string_view kDoctype = "<!DOCTYPE html>\n";
  // The doctype must be the very first bytes and be followed by a newline.
  if (html.substr(0, kDoctype.size()) != kDoctype) {
    page.problem = "no doctype";
    return page;
  }
  std::vector<std::string> open;
  ReportCard* card = nullptr;
  std::size_t pos = kDoctype.size();
  while (pos < html.size() && page.problem.empty()) {
    if (html[pos] != '<') {
      // A text run goes up to the next "<" or the end of the input; min turns npos into the input
      // size.
      const std::size_t end = std::min(html.find('<', pos), html.size());
      std::string text;
      if (!resolveReferences(html.substr(pos, end - pos), text)) {
        page.problem = "a raw \">\" or unknown \"&\" in text near: " + std::string(html.substr(pos, 60));
        break;
      }
      page.text += text;
      if (card) card->text += text;
      pos = end;
      continue;
    }
    const std::size_t at = pos;
    Tag tag;
    if (std::string problem = readTag(html, pos, tag); !problem.empty()) {
      page.problem = problem + " at byte " + std::to_string(at);
      break;
    }
    if (!kElements.contains(tag.name)) {
      page.problem = "element <" + tag.name + "> is not one of the page's own, at byte " + std::to_string(at);
      break;
    }
    if (tag.closing) {
      // A closing tag must match the innermost open element: "<p><dl></p>" is reported as closing
      // <dl>.
      if (open.empty() || open.back() != tag.name) {
        page.problem =
            "</" + tag.name + "> closes " + (open.empty() ? std::string("nothing") : "<" + open.back() + ">");
        break;
      }
      open.pop_back();
      // Text after the article ends counts only toward the page, not the card.
      if (tag.name == "article") card = nullptr;
      continue;
    }
    if (tag.name == "style") {
      // The style sheet's content is skipped and never added to the page text. Its closing tag is
      // then read as an ordinary tag, which pops "style" off the stack.
      const std::size_t end = html.find("</style>", pos);
      if (end == std::string_view::npos || html.substr(pos, end - pos).find('<') != std::string_view::npos) {
        page.problem = "a style sheet with markup in it";
        break;
      }
      pos = end;
    }
    if (tag.name == "article") {
      if (card || !tag.has("data-item-id")) {
        page.problem = "a card inside a card, or one without data-item-id";
        break;
      }
      page.cards.push_back({tag.attribute("data-item-id"), tag.attribute("class"), {}, {}, {}});
      // A card is only pushed while no card is open, so no push can move the vector while this
      // pointer is in use.
      card = &page.cards.back();
    }
    if (tag.name == "img") {
      page.pictureLinks.push_back(tag.attribute("src"));
      if (card) card->pictureLinks.push_back(tag.attribute("src"));
    }
    // Only li elements inside a card that carry data-rule count as warnings.
    if (tag.name == "li" && card && tag.has("data-rule")) card->rules.push_back(tag.attribute("data-rule"));
    if (!kVoidElements.contains(tag.name)) open.push_back(tag.name);
  }
  // An element still open at the end is reported by the innermost one.
  if (page.problem.empty() && !open.empty()) page.problem = "<" + open.back() + "> is never closed";
  return page;
}

std::filesystem::path linkedFile(const std::filesystem::path& page, std::string_view link) {
  // Links with a scheme or drive (any ":"), absolute paths and empty links name no file beside the
  // page.
  if (link.empty() || link.find(':') != std::string_view::npos || link.front() == '/') return {};
  std::string decoded;
  for (std::size_t i = 0; i < link.size(); ++i) {
    // A "%" followed by two hex digits becomes one byte: "a%20b.png" gives "a b.png". A "%" in one
    // of the last two positions is copied as it is.
    if (link[i] == '%' && i + 2 < link.size()) {
      decoded += static_cast<char>(std::stoi(std::string(link.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      decoded += link[i];
    }
  }
  // The decoded link is resolved against the page's own folder.
  return page.parent_path() / decoded;
}

}  // namespace mirabex::testing
