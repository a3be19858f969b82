// Loads arbitrary bytes as a gateway response, checks that every query agrees with the node
// store, and that a document the writer can express reads back as the same tree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "toolkit/xml_document.h"

namespace {

using mirabex::Text;
using mirabex::XmlDocument;
using mirabex::XmlNode;
using mirabex::XmlTree;

bool hasAnyOf(std::string_view text, std::string_view bytes) {
  return text.find_first_of(bytes) != std::string_view::npos;
}

// A name step of a path: "@" would be read as a position, "/" as a separator.
bool usableAsStep(std::string_view name) { return !name.empty() && name.front() != '@' && !hasAnyOf(name, "/"); }

// What toText writes for this node reads back as the same node: the reader drops blanks and
// "/" from end-tag names, cuts tags at "<" and at the last ">", and strips quotes from values.
// The reader joins blanks next to "=" anywhere in a tag, quoted values included.
bool hasBlankBesideEquals(std::string_view value) {
  for (std::size_t at = value.find('='); at != std::string_view::npos; at = value.find('=', at + 1)) {
    if ((at > 0 && hasAnyOf(value.substr(at - 1, 1), " \t\r\n")) ||
        (at + 1 < value.size() && hasAnyOf(value.substr(at + 1, 1), " \t\r\n"))) {
      return true;
    }
  }
  return false;
}

bool writable(const XmlNode& node) {
  const std::string_view name = node.name;
  if (name.empty() || name.front() == '?' || name.front() == '!' || hasAnyOf(name, " \t\r\n/<>\"")) return false;
  for (const auto& [key, value] : node.attributes) {
    if (key.empty() || hasAnyOf(key, " \t\r\n<>\"=") || hasAnyOf(value, "<\"") || hasBlankBesideEquals(value))
      return false;
  }
  return node.text.find('<') != Text::npos || node.text.find('>') == Text::npos;
}

const XmlNode& nodeOf(const XmlTree& tree, std::uint32_t number) { return tree.nodes[number - 1]; }

bool subtreeWritable(const XmlTree& tree, std::uint32_t root) {
  std::vector<std::uint32_t> pending{root};
  while (!pending.empty()) {
    const XmlNode& node = nodeOf(tree, pending.back());
    pending.pop_back();
    if (!writable(node)) return false;
    pending.insert(pending.end(), node.children.begin(), node.children.end());
  }
  return true;
}

bool sameSubtree(const XmlTree& a, std::uint32_t rootA, const XmlTree& b, std::uint32_t rootB) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pending{{rootA, rootB}};
  while (!pending.empty()) {
    const auto [numberA, numberB] = pending.back();
    pending.pop_back();
    const XmlNode& nodeA = nodeOf(a, numberA);
    const XmlNode& nodeB = nodeOf(b, numberB);
    if (nodeA.name != nodeB.name || nodeA.text != nodeB.text || nodeA.attributes != nodeB.attributes ||
        nodeA.children.size() != nodeB.children.size()) {
      return false;
    }
    for (std::size_t i = 0; i < nodeA.children.size(); ++i)
      pending.emplace_back(nodeA.children[i], nodeB.children[i]);
  }
  return true;
}

void checkStore(const XmlDocument& document) {
  const XmlTree tree = document.getTree();
  const auto count = static_cast<std::uint32_t>(tree.nodes.size());
  FUZZ_CHECK(tree.rootNumber == count);
  for (std::uint32_t number = 1; number <= count; ++number) {
    const XmlNode& node = nodeOf(tree, number);
    FUZZ_CHECK(node.ownNumber == number);
    const std::string self = "@#" + std::to_string(number);
    FUZZ_CHECK(document.text(self) == node.text);
    FUZZ_CHECK(document.countChildren(self) == static_cast<int>(node.children.size()));
    FUZZ_CHECK(document.countAttributes(self) == static_cast<int>(node.attributes.size()));
    for (const auto& [key, value] : node.attributes) {
      Text found;
      FUZZ_CHECK(document.attribute(self, key, found));
      // The first attribute of that name answers.
      for (const auto& [firstKey, firstValue] : node.attributes) {
        if (firstKey == key) {
          FUZZ_CHECK(found == firstValue);
          break;
        }
      }
    }
    for (std::size_t k = 0; k < node.children.size(); ++k) {
      const std::uint32_t child = node.children[k];
      // Completion order: a child is always finished before its parent.
      FUZZ_CHECK(child >= 1 && child < number);
      FUZZ_CHECK(nodeOf(tree, child).parentNumber == number);
      const std::string byPosition = self + "/@" + std::to_string(k + 1);
      FUZZ_CHECK(document.text(byPosition) == nodeOf(tree, child).text);
      const Text& name = nodeOf(tree, child).name;
      if (!usableAsStep(name)) continue;
      for (std::uint32_t first : node.children) {
        if (nodeOf(tree, first).name == name) {
          FUZZ_CHECK(document.countChildren(self + "/" + name) ==
                     static_cast<int>(nodeOf(tree, first).children.size()));
          FUZZ_CHECK(document.text(self + "/" + name) == nodeOf(tree, first).text);
          break;
        }
      }
    }
    FUZZ_CHECK(document.text(self + "/@" + std::to_string(node.children.size() + 1)).empty());
  }
  if (count == 0) return;
  const XmlNode& root = nodeOf(tree, count);
  Text rootName;
  FUZZ_CHECK(document.rootName(rootName) && rootName == root.name);
  FUZZ_CHECK(document.text("@1") == root.text && document.text("@#0") == root.text);
  if (usableAsStep(root.name)) FUZZ_CHECK(document.text(root.name) == root.text);
  FUZZ_CHECK(document.text("@2").empty());
  FUZZ_CHECK(document.text("@#" + std::to_string(count + 1)).empty());
}

void checkRoundTrip(const XmlDocument& document) {
  const XmlTree tree = document.getTree();
  if (tree.rootNumber == 0 || !subtreeWritable(tree, tree.rootNumber)) return;
  const Text written = document.toText();
  XmlDocument reread;
  FUZZ_CHECK(reread.load(written));
  const XmlTree again = reread.getTree();
  FUZZ_CHECK(again.rootNumber != 0);
  FUZZ_CHECK(sameSubtree(tree, tree.rootNumber, again, again.rootNumber));
}

// The editing calls must keep the store consistent enough to write out.
void checkEdits(XmlDocument document) {
  document.addChild("@1", "added", "x");
  document.setAttribute("@1", "a", "b");
  document.addAttribute("@1/added", "k", "v");
  document.deleteNode("@#1");
  document.addChild("@1", "again", "");
  document.rename("@1/@1", "renamed");
  (void)document.toText();
}

}  // namespace

// The first byte chooses the load flags; the rest is the document.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool forceUtf8 = (data[0] & 1) != 0;
  const bool quoteAwareSplit = (data[0] & 2) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  XmlDocument document;
  if (!document.load(bytes, forceUtf8, quoteAwareSplit)) {
    int count = 0;
    FUZZ_CHECK(!document.childCount("@1", count));
    FUZZ_CHECK(document.text("@#0").empty() && document.toText().empty());
    return 0;
  }
  checkStore(document);
  checkRoundTrip(document);
  checkEdits(document);
  return 0;
}
