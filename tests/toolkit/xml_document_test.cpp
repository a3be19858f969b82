/*
 * Drives XmlDocument through loading, path lookup, attributes, encoding handling, editing, writing
 * out and saving. A path is slash-separated steps from the document top: a name, @n for the n-th
 * child counting from 1, or @#n, which the cases tie to the order in which elements are closed.
 * Failed lookups give empty text, zero counts or false and leave output arguments alone. Loads are
 * checked against a tolerant-reader table, including that a failed load wipes the earlier
 * document, and against very deep or very flat input; edits are checked by writing out, reloading
 * and comparing text.
 */
#include "toolkit/xml_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/scratch_folder.h"
#include "support/test_text.h"

namespace mirabex {
namespace {

// The same word as GBK and as UTF-8 bytes, used to see which form the document hands back.
constexpr const char* kBaobeiGbk = "\xB1\xA6\xB1\xB4";           // 宝贝
constexpr const char* kBaobeiUtf8 = "\xE5\xAE\x9D\xE8\xB4\x9D";  // 宝贝
constexpr const char* kDocumentWordGbk = "\xCE\xC4\xBC\xFE";     // 文件

// A gateway answer in miniature: two skus, two pictures, an escaped description.
const std::string kItemResponse =
    "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n"
    "<item_get_response>\n"
    "  <item>\n"
    "    <title>" +
    std::string(kBaobeiGbk) +
    " A</title>\n"
    "    <desc>&lt;p&gt;hello&amp;bye&lt;/p&gt;</desc>\n"
    "    <skus>\n"
    "      <sku><price>10.00</price><properties>1:2</properties></sku>\n"
    "      <sku><price>12.50</price><properties>1:3</properties></sku>\n"
    "    </skus>\n"
    "    <item_imgs><item_img><url>http://p/1.jpg</url></item_img>"
    "<item_img><url>http://p/2.jpg</url></item_img></item_imgs>\n"
    "  </item>\n"
    "</item_get_response>\n";

// A UTF-8-declared error reply whose texts are plain ASCII, so conversion to GBK leaves them
// unchanged.
const std::string kErrorResponse =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response><code>27</code>"
    "<msg>Invalid session</msg></error_response>";

// Loads and returns the document; a false load records a non-fatal failure that prints the input
// bytes, so the caller's later checks still run.
XmlDocument loaded(const std::string& bytes, bool forceUtf8 = false, bool quoteAwareSplit = false) {
  XmlDocument document;
  EXPECT_TRUE(document.load(bytes, forceUtf8, quoteAwareSplit)) << bytes;
  return document;
}

// document points at one of the namespace-level strings, which live for the whole run, so rows
// need not copy them.
struct PathCase {
  const std::string* document;
  std::string path;
  std::string text;
};

class XmlPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(XmlPath, ResolvesToTheExpectedText) {
  const XmlDocument document = loaded(*GetParam().document);
  EXPECT_EQ(document.text(GetParam().path), GetParam().text);
}

// @2 under skus is the second sku, @3 and @0 fall outside the two, and @1 at the top is the single
// root, so @2 there finds nothing. @#3 is the first price, closed after title and desc. One
// trailing slash is tolerated, but a leading slash, an empty step, a wrong-case name or @x gives
// empty. The description comes back with its entities still escaped.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlPath,
    ::testing::Values(PathCase{&kItemResponse, "item_get_response/item/title", std::string(kBaobeiGbk) + " A"},
                      PathCase{&kItemResponse, "item_get_response/item/desc", "&lt;p&gt;hello&amp;bye&lt;/p&gt;"},
                      PathCase{&kItemResponse, "item_get_response/item/skus/@2/price", "12.50"},
                      PathCase{&kItemResponse, "item_get_response/item/skus/@3/price", ""},
                      PathCase{&kItemResponse, "item_get_response/item/skus/@0/price", ""},
                      PathCase{&kItemResponse, "item_get_response/item/item_imgs/@2/url", "http://p/2.jpg"},
                      PathCase{&kItemResponse, "@1/item/title", std::string(kBaobeiGbk) + " A"},
                      PathCase{&kItemResponse, "@#0/item/skus/@1/properties", "1:2"},
                      // Numbers follow completion order: the title is the first element closed.
                      PathCase{&kItemResponse, "@#1", std::string(kBaobeiGbk) + " A"},
                      PathCase{&kItemResponse, "item_get_response/@#3", "10.00"},
                      PathCase{&kItemResponse, "@#99", ""},
                      PathCase{&kItemResponse, "item_get_response/item/title/", std::string(kBaobeiGbk) + " A"},
                      PathCase{&kItemResponse, "/item_get_response/item/title", ""},
                      PathCase{&kItemResponse, "item_get_response//item/title", ""},
                      PathCase{&kItemResponse, "item_get_response/item/title//", ""},
                      PathCase{&kItemResponse, "item/title", ""}, PathCase{&kItemResponse, "@2/item/title", ""},
                      PathCase{&kItemResponse, "Item_get_response/item/title", ""},
                      PathCase{&kItemResponse, "item_get_response/item/skus/@x", ""},
                      PathCase{&kItemResponse, "", ""}, PathCase{&kErrorResponse, "@1/msg", "Invalid session"},
                      PathCase{&kErrorResponse, "error_response/code", "27"},
                      PathCase{&kErrorResponse, "item_get_response/item/title", ""}));

TEST(XmlDocument, CountsAndNamesByPath) {
  const XmlDocument document = loaded(kItemResponse);
  bool found = false;
  // countChildren reports through the optional flag whether the path resolved: a missing path
  // gives 0 with found false, and a leaf such as title resolves with 0 children.
  EXPECT_EQ(document.countChildren("item_get_response/item/skus", &found), 2);
  EXPECT_TRUE(found);
  EXPECT_EQ(document.countChildren("item_get_response/item/nothing", &found), 0);
  EXPECT_FALSE(found);
  EXPECT_EQ(document.countChildren("item_get_response/item/title"), 0);

  std::vector<Text> names;
  ASSERT_TRUE(document.childNames("item_get_response/item", names));
  // childNames lists only direct children, in document order.
  EXPECT_EQ(names, (std::vector<Text>{"title", "desc", "skus", "item_imgs"}));
  int count = -1;
  // childCount returns false for an unresolved path and leaves count at its prior -1; at @1 it
  // counts the root's single child, item.
  EXPECT_FALSE(document.childCount("nothing", count));
  EXPECT_EQ(count, -1);
  ASSERT_TRUE(document.childCount("@1", count));
  EXPECT_EQ(count, 1);

  Text root;
  ASSERT_TRUE(document.rootName(root));
  EXPECT_EQ(root, "item_get_response");
  // rootName fills an output argument, while rootElementName returns the name and sets the flag.
  EXPECT_EQ(document.rootElementName(&found), "item_get_response");
  EXPECT_TRUE(found);
}

TEST(XmlDocument, AttributesKeepOrderAndLoseTheirQuotes) {
  // secret = "a b  c" shows that blanks around '=' are skipped while the double space inside the
  // quotes survives.
  const XmlDocument document =
      loaded("<apps><app key=\"k1\" secret = \"a b  c\" note=\"x\"/><app key=\"k2\" /></apps>");
  std::vector<Text> names;
  ASSERT_TRUE(document.attributeNames("@1/@1", names));
  EXPECT_EQ(names, (std::vector<Text>{"key", "secret", "note"}));
  // Each failed lookup must leave value as it was, so a sentinel is set before the failing calls.
  Text value = "untouched";
  EXPECT_TRUE(document.attribute("@1/@1", "secret", value));
  EXPECT_EQ(value, "a b  c");
  EXPECT_TRUE(document.attribute("apps/@2", "key", value));
  EXPECT_EQ(value, "k2");
  value = "untouched";
  // Attribute names match with case, so Key misses key; @1/@3 names a third app that does not
  // exist.
  EXPECT_FALSE(document.attribute("@1/@1", "Key", value));
  EXPECT_FALSE(document.attribute("@1/@3", "key", value));
  EXPECT_EQ(value, "untouched");
  EXPECT_EQ(document.countAttributes("@1/@1"), 3);
  EXPECT_EQ(document.countAttributes("@1/@2"), 1);
  bool found = true;
  // found starts true so the check shows countAttributes clears it on a missing path.
  EXPECT_EQ(document.countAttributes("@1/@9", &found), 0);
  EXPECT_FALSE(found);
}

// One encoding row: the declaration, the title bytes as sent, whether UTF-8 is forced, and the
// title expected back.
struct EncodingCase {
  std::string name;
  std::string declaration;
  std::string title;  // bytes as sent
  bool forceUtf8;
  std::string expected;
};

class XmlEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(XmlEncoding, ReturnsGbkOnlyWhenTheDocumentIsTakenForUtf8) {
  const EncodingCase& c = GetParam();
  const XmlDocument document = loaded(c.declaration + "<r><t>" + c.title + "</t></r>", c.forceUtf8);
  EXPECT_EQ(document.text("r/t"), c.expected);
}

// Text comes back as GBK when the bytes are taken for UTF-8, by a utf-8 declaration or by forcing
// without one; a gb2312 declaration wins over forcing, and with neither the bytes come back
// untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlEncoding,
    ::testing::Values(EncodingCase{"Utf8Declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", kBaobeiUtf8,
                                   false, kBaobeiGbk},
                      EncodingCase{"Gb2312Declared", "<?xml version=\"1.0\" encoding=\"gb2312\"?>", kBaobeiGbk,
                                   false, kBaobeiGbk},
                      EncodingCase{"Gb2312DeclaredForced", "<?xml version=\"1.0\" encoding=\"gb2312\"?>",
                                   kBaobeiGbk, true, kBaobeiGbk},
                      EncodingCase{"NoDeclaration", "", kBaobeiUtf8, false, kBaobeiUtf8},
                      EncodingCase{"NoDeclarationForced", "", kBaobeiUtf8, true, kBaobeiGbk}),
    [](const ::testing::TestParamInfo<EncodingCase>& caseInfo) { return caseInfo.param.name; });

// One load row: the input, whether '<' inside quoted values stays with the tag, whether load
// should succeed, and a path and text checked after success.
struct LoadCase {
  std::string name;
  std::string document;
  bool quoteAwareSplit;
  bool loads;
  std::string path;  // checked only when the document loads
  std::string text;
};

class XmlLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(XmlLoad, LoadsOrFailsAsATolerantReader) {
  const LoadCase& c = GetParam();
  XmlDocument document;
  // A first, good load gives the failure branch something that must disappear.
  ASSERT_TRUE(document.load("<old><x>1</x></old>"));
  EXPECT_EQ(document.load(c.document, false, c.quoteAwareSplit), c.loads);
  if (c.loads) {
    EXPECT_EQ(document.text(c.path), c.text);
  } else {
    // A failed load leaves nothing behind, not even the previous document.
    EXPECT_EQ(document.text("old/x"), "");
    // A zero count at @1 shows no root survives either.
    EXPECT_EQ(document.countChildren("@1"), 0);
    EXPECT_TRUE(document.toText().empty());
  }
}

// CDATA is kept raw while text beside it is lost, whitespace-only text becomes empty but other
// text is not trimmed, a later top-level element replaces the earlier root, and an unclosed root
// leaves its last closed child at @1. Loads fail on '<' in a comment or, without quote-aware
// splitting, in a quoted value, on text after an end tag, on mismatched or stray end tags, on a
// missing '>', on an attribute with no '=', and on an end tag ending in '/'.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlLoad,
    ::testing::Values(
        LoadCase{"CdataIsKeptByteForByte", "<r><d><![CDATA[<p>a & b</p>]]></d></r>", false, true, "r/d",
                 "<p>a & b</p>"},
        LoadCase{"TextAroundCdataIsLost", "<r><d>before<![CDATA[x>y]]>after</d></r>", false, true, "r/d", "x>y"},
        LoadCase{"SecondCdataSection", "<r><a><![CDATA[1]]></a><b><![CDATA[<2>]]></b></r>", false, true, "r/b",
                 "<2>"},
        LoadCase{"WhitespaceTextBecomesEmpty", "<r>\r\n\t <a>1</a>\n</r>", false, true, "r", ""},
        LoadCase{"TextIsNotTrimmed", "<r><a> 1 </a></r>", false, true, "r/a", " 1 "},
        LoadCase{"SecondTopLevelElementIsTheRoot", "<a><x>1</x></a><b><y>2</y></b>", false, true, "b/y", "2"},
        LoadCase{"FirstTopLevelElementIsUnreachable", "<a><x>1</x></a><b><y>2</y></b>", false, true, "a/x", ""},
        LoadCase{"UnclosedRootLeavesItsLastChild", "<r><a>1</a><b>2</b>", false, true, "@1", "2"},
        LoadCase{"UnclosedRootIsNotStored", "<r><a>1</a><b>2</b>", false, true, "r/a", ""},
        LoadCase{"CommentAndDoctypeAreSkipped", "<!DOCTYPE r><r><!-- note --><a>1</a></r>", false, true, "r/a",
                 "1"},
        LoadCase{"EmptyDocument", "", false, true, "@1", ""},
        LoadCase{"QuotedLessThanWithQuoteAwareSplit", "<r><a t=\"1<2\">x</a></r>", true, true, "r/a", "x"},
        LoadCase{"LessThanInCommentCutsIt", "<r><!-- a < b --><a>1</a></r>", false, false, "", ""},
        LoadCase{"QuotedLessThanCutsTheTag", "<r><a t=\"1<2\">x</a></r>", false, false, "", ""},
        LoadCase{"TextAfterEndTag", "<r><a>1</a>junk<b>2</b></r>", false, false, "", ""},
        LoadCase{"MismatchedEndTag", "<r><a>1</b></r>", false, false, "", ""},
        LoadCase{"PieceWithoutGreaterThan", "<r><a</r>", false, false, "", ""},
        LoadCase{"AttributeWithoutEquals", "<r><a checked>1</a></r>", false, false, "", ""},
        LoadCase{"EndTagEndingInSlash", "<r><a>1</a/></r>", false, false, "", ""},
        LoadCase{"EndTagWithNothingOpen", "</r>", false, false, "", ""},
        // The document's own stand-in element must never be closed by a tag of the same name.
        LoadCase{"EndTagNamedLikeTheDocument", std::string("<r/></") + kDocumentWordGbk + ">", false, false, "",
                 ""}),
    [](const ::testing::TestParamInfo<LoadCase>& caseInfo) { return caseInfo.param.name; });

TEST(XmlDocument, QuoteAwareSplitKeepsTheLessThanInTheValue) {
  // With the third argument true, the '<' inside the quotes stays part of the value instead of
  // cutting the tag.
  const XmlDocument document = loaded("<r><a t=\"1<2\" u=\"3\">x</a></r>", false, true);
  Text value;
  ASSERT_TRUE(document.attribute("r/a", "t", value));
  EXPECT_EQ(value, "1<2");
}

TEST(XmlDocument, CdataSectionsAreHeldUnderAFreshMarker) {
  // c's text looks like a marker, '@' and five capitals, so the checks show the chosen marker
  // avoids it and c's text comes back unchanged.
  const std::string source = "<r><a><![CDATA[one]]></a><b><![CDATA[two]]></b><c>@ABCDE,1.</c></r>";
  const XmlTree tree = loaded(source).getTree();
  // Sections are stored in document order, one entry each.
  EXPECT_EQ(tree.cdataSections, (std::vector<Bytes>{"one", "two"}));
  ASSERT_EQ(tree.cdataMarker.size(), 6u);
  EXPECT_EQ(tree.cdataMarker[0], '@');
  EXPECT_TRUE(std::all_of(tree.cdataMarker.begin() + 1, tree.cdataMarker.end(), [](char letter) {
    return letter >= 'A' && letter <= 'Z';
  })) << tree.cdataMarker;
  // The marker must not occur anywhere in the source, so held sections cannot collide with real
  // text.
  EXPECT_EQ(source.find(tree.cdataMarker), std::string::npos);
  EXPECT_EQ(loaded(source).text("r/c"), "@ABCDE,1.");
}

TEST(XmlDocument, NewDocumentRefusesNamesThatCannotBeAddressed) {
  XmlDocument document;
  // An empty name, a leading blank or tab, '@' or '<' is refused; the name is streamed so a
  // failure shows which one.
  for (const char* name : {"", " r", "\tr", "@r", "<r"}) {
    EXPECT_FALSE(document.newDocument(name)) << name;
  }
  // A GBK name is accepted and reads back byte for byte.
  EXPECT_TRUE(document.newDocument(kBaobeiGbk));
  EXPECT_EQ(document.rootElementName(), kBaobeiGbk);
}

TEST(XmlDocument, EditsRoundTripThroughText) {
  XmlDocument document;
  ASSERT_TRUE(document.newDocument("root"));
  // Empty text is allowed for an element that only holds children.
  ASSERT_TRUE(document.addChild("root", "item", ""));
  ASSERT_TRUE(document.addAttribute("root/item", "id", "7"));
  ASSERT_TRUE(document.addAttribute("root/item", "tmp", "x"));
  ASSERT_TRUE(document.addChild("root/item", "title", std::string(kBaobeiGbk) + " <b>"));
  ASSERT_TRUE(document.addChild("root/item", "gone", "g"));
  ASSERT_TRUE(document.addChild("root/item/gone", "deeper", "d"));
  ASSERT_TRUE(document.addChild("root", "price", "1.00"));
  // addChild fails when the parent path does not resolve, and when the new name starts with '@'.
  EXPECT_FALSE(document.addChild("root/none", "x", ""));
  EXPECT_FALSE(document.addChild("root", "@x", ""));

  // Deleting gone also removes deeper, so both numbers join the free list, making 2.
  ASSERT_TRUE(document.deleteNode("root/item/gone"));
  EXPECT_EQ(document.getTree().freeNumbers.size(), 2u);
  EXPECT_EQ(document.text("root/item/gone/deeper"), "");
  ASSERT_TRUE(document.addChild("root/item", "num", "3"));  // takes a freed number
  EXPECT_EQ(document.getTree().freeNumbers.size(), 1u);

  ASSERT_TRUE(document.rename("root/price", "cost"));
  ASSERT_TRUE(document.setText("root/cost", "2.00"));
  ASSERT_TRUE(document.renameAttribute("root/item", "id", "num_iid"));
  ASSERT_TRUE(document.setAttribute("root/item", "num_iid", "8"));
  // The attribute edits need the attribute to exist, so deleting tmp a second time fails, as do
  // set and rename of missing.
  ASSERT_TRUE(document.deleteAttribute("root/item", "tmp"));
  EXPECT_FALSE(document.deleteAttribute("root/item", "tmp"));
  EXPECT_FALSE(document.setAttribute("root/item", "missing", "v"));
  EXPECT_FALSE(document.renameAttribute("root/item", "missing", "v"));

  // The writer puts a gb2312 declaration first; the title, which holds '<', is written as CDATA
  // while plain texts such as 2.00 are not.
  const Text expected = "<?xml version=\"1.0\" encoding=\"gb2312\"?><root><item num_iid=\"8\"><title><![CDATA[" +
                        std::string(kBaobeiGbk) + " <b>]]></title><num>3</num></item><cost>2.00</cost></root>";
  EXPECT_EQ(document.toText(), expected);
  EXPECT_EQ(document.toBytes(), expected);

  // Reloading the written text gives the title back without its CDATA wrapper and writes out
  // identically.
  const XmlDocument reread = loaded(document.toText());
  EXPECT_EQ(reread.text("root/item/title"), std::string(kBaobeiGbk) + " <b>");
  EXPECT_EQ(reread.toText(), expected);

  // Copies are deep.
  XmlDocument copy = document;
  ASSERT_TRUE(copy.setText("root/cost", "9"));
  EXPECT_EQ(document.text("root/cost"), "2.00");

  // Deleting the root through @1 leaves a document that writes out as empty text, with no
  // declaration.
  ASSERT_TRUE(document.deleteNode("@1"));
  EXPECT_EQ(document.countChildren("@1"), 0);
  EXPECT_TRUE(document.toText().empty());
}

TEST(XmlDocument, SetTreeWithACycleStillWritesOut) {
  XmlTree tree;
  tree.nodes.resize(2);
  // The fourth fields, {2} and {1}, make each node the other's child in the output below, and
  // rootNumber 2 selects b.
  tree.nodes[0] = XmlNode{"a", "", {}, {2}, 2, 1};
  tree.nodes[1] = XmlNode{"b", "", {}, {1}, 0, 2};
  tree.rootNumber = 2;
  XmlDocument document;
  document.setTree(tree);
  // Writing stops rather than looping: b holds a, and a's link back to b is not followed again.
  EXPECT_EQ(document.toText(), "<?xml version=\"1.0\" encoding=\"gb2312\"?><b><a></a></b>");
  // setTree keeps both nodes as given.
  EXPECT_EQ(document.getTree().nodes.size(), 2u);
}

TEST(XmlDocument, SavesToAGbkPath) {
  const testing::ScratchFolder folder("mirabex-xml");
  XmlDocument document;
  ASSERT_TRUE(document.newDocument("r"));
  ASSERT_TRUE(document.addChild("r", "t", kBaobeiGbk));

  // The path is handed over as GBK text.
  const Text path = folder.path() + "/" + kBaobeiGbk + ".xml";
  ASSERT_TRUE(document.saveToFile(path));
  // On disk the file's name holds the UTF-8 bytes of the same word, and its content equals
  // toBytes.
  EXPECT_EQ(testing::readBytes(folder.fsPath() / (std::string(kBaobeiUtf8) + ".xml")), document.toBytes());

  // Saving into a folder that does not exist fails.
  EXPECT_FALSE(document.saveToFile(folder.path() + "/missing/x.xml"));
}

// A document nested past any real reply's depth, or made of nothing but empty tags, is refused
// rather than built into a tree many times its size.
TEST(XmlDocument, RefusesDocumentsNestedPastAnyRealDepthOrMadeOfEmptyTags) {
  // Builds depth opening <a> tags and then as many closings, nesting depth levels deep.
  const auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
  };
  XmlDocument document;
  // 200 levels load and 300 do not, so the depth limit lies between them.
  EXPECT_TRUE(document.load(nested(200)));
  EXPECT_FALSE(document.load(nested(300)));
  EXPECT_FALSE(document.load(nested(2'000'000)));
  std::string flat = "<r>";
  // One root holding 100,000 empty <a/> tags is refused although it nests only two levels.
  for (int i = 0; i < 100'000; ++i) flat += "<a/>";
  EXPECT_FALSE(document.load(flat + "</r>"));
  // An ordinary small reply still loads after the refusals, so a refused load leaves the document
  // usable.
  EXPECT_TRUE(document.load("<r><id>0</id><position>0</position><url>http://a/b.jpg</url></r>"));
}

}  // namespace
}  // namespace mirabex
