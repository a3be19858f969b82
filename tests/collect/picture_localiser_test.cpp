/*
 * Runs the description, main-picture and property-picture steps against a local HTTP sandbox. Each
 * test builds a PictureStepContext from the fixture's HttpClient, PictureStore, stop source and a
 * log collector, and runs localiseDescriptionPictures, downloadMainPictures or
 * downloadPropertyPictures on one ItemRecord. It then checks the rewritten description or picture
 * field, the files on disk, the sandbox's request counts, the failure count and the exact log
 * lines. Descriptions are written the way the record's clean-up leaves them, with doubled quotes
 * around attribute values. Parametrised suites cover empty and failing downloads under each
 * failure policy, hostile titles and the picture-field layouts. One test reads the output with
 * Python's HTML parser and skips itself when python3 is missing.
 */
#include "collect/picture_localiser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "collect/picture_store.h"
#include "support/run_fixture.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/http_client.h"
#include "toolkit/pattern_matcher.h"
#include "toolkit/text_helpers.h"
#include "toolkit/xml_document.h"

namespace mirabex {
namespace {

using testing::gbk;
using testing::ScratchFolder;
using testing::sharedSandbox;

// The title names the folder under outputFolder() that receives the description pictures.
const Text kTitle = "T1";

// A description as the record's clean-up leaves it: the quotes of "&quot;" doubled.
Text imgTag(const Text& address) { return "<p><IMG src=\"\"http://" + address + "\"\" /></p>"; }
// What an IMG tag keeps once its address was deleted.
const Text kDeletedImgTag = "<p><IMG src=\"\"\"\" /></p>";
// A background attribute is handled by the description step's second pass, after the IMG pass.
Text backgroundCell(const Text& address) { return "<td background=\"\"http://" + address + "\"\">x</td>"; }

// The picture addresses an HTML reader takes from `html` (UTF-8): every src and background
// attribute, character references decoded by Python's own HTML parser. None without python3.
std::optional<std::vector<std::string>> htmlPictureAddresses(const std::string& html) {
  // python3 must start and import html.parser; if not, the caller skips. A script that fails later
  // yields an empty list, so the size assertion fails instead of skipping.
  if (std::system("python3 -c 'import html.parser' >/dev/null 2>&1") != 0) return std::nullopt;
  const ScratchFolder scratch("mirabex-pyhtml");
  const std::filesystem::path page = scratch.fsPath() / "page.html";
  const std::filesystem::path script = scratch.fsPath() / "addresses.py";
  const std::filesystem::path out = scratch.fsPath() / "addresses.txt";
  testing::writeBytes(page, html);
  testing::writeBytes(script,
                      "import sys\n"
                      "from html.parser import HTMLParser\n"
                      "class Addresses(HTMLParser):\n"
                      "    def handle_starttag(self, tag, attrs):\n"
                      "        for name, value in attrs:\n"
                      "            if name in ('src', 'background'):\n"
                      "                print(value)\n"
                      "parser = Addresses(convert_charrefs=True)\n"
                      "parser.feed(open(sys.argv[1], encoding='utf-8').read())\n"
                      "parser.close()\n");
  // The script's output is redirected to a file and read back one address per line.
  const std::string command = "python3 '" + script.string() + "' '" + page.string() + "' > '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) return std::vector<std::string>{};
  std::vector<std::string> addresses;
  std::istringstream lines(testing::readBytes(out));
  for (std::string line; std::getline(lines, line);) addresses.push_back(line);
  return addresses;
}

class PictureLocaliserTest : public ::testing::Test {
 protected:
  // Resetting the sandbox zeroes its request counts and faults, so each test counts only its own
  // requests. The output folder is made through the store before any step runs.
  void SetUp() override {
    testing::resetSandbox();
    m_store.createFolder(outputFolder());  // as Start does
  }
  void TearDown() override { testing::resetSandbox(); }

  Text outputFolder() const { return joinPath(m_folder.path(), "items"); }
  Text descriptionFolder() const { return joinPath(outputFolder(), kTitle); }
  // A picture's file is named by Md5Text of the address as the description writes it, without the
  // scheme, plus the file type, inside the title's folder.
  Text localPath(const Text& address, const Text& type) const {
    return joinPath(descriptionFolder(), Md5Text(address, true) + "." + type);
  }
  Text localUrl(const Text& address, const Text& type) const {
    return PictureStore::fileUrl(localPath(address, type));
  }

  PictureStepContext context() {
    // The stop token and the keep-going callback both read m_stop, so one request_stop halts both.
    // Every log message lands in m_lines.
    return {m_http, m_store, m_stop.get_token(), [this] { return !m_stop.stop_requested(); },
            [this](const Text& message) { m_lines.push_back(message); }};
  }

  // Runs the description step on `desc` and returns the rewritten description.
  Text localise(const Text& desc, const Options& settings) {
    // The title picks the folder the pictures go to; the step's return value is checked, but the
    // test continues on failure so the description can still be compared.
    m_record.title = kTitle;
    m_record.desc = desc;
    EXPECT_TRUE(localiseDescriptionPictures(m_pages, m_chinese, m_record, m_progress, settings, context()));
    return m_record.desc;
  }

  int linesWith(std::string_view utf8) const {
    int count = 0;
    // The fragment is written in UTF-8 and converted to GBK, matching how the log lines are
    // stored.
    for (const Text& line : m_lines) count += containsText(line, gbk(utf8)) ? 1 : 0;
    return count;
  }

  static int filesIn(const Text& folder) {
    std::error_code error;
    int files = 0;
    // The error_code overload is used, so a missing or unreadable folder counts as 0 files instead
    // of throwing.
    for (std::filesystem::directory_iterator it(fileSystemPath(folder), error), end; !error && it != end; ++it)
      ++files;
    return files;
  }

  int pictureRequests(const std::string& targetPrefix) const {
    // Counts picture requests whose target begins with the prefix; "" counts every picture
    // request.
    return sharedSandbox().servedCount("picture", targetPrefix);
  }

  static Options settings(bool taobaoOnly, int policy) {
    Options options = testing::defaultTestOptions();
    options.download = true;
    options.taobaoOnly = taobaoOnly;
    // The tests pass 0 to 3. As the cases show, 1 keeps the remote address, 2 deletes it, 3 asks
    // once more and then deletes, and 0 behaves like 1.
    options.failurePolicy = static_cast<FailurePolicy>(policy);
    return options;
  }

  ScratchFolder m_folder;
  HttpClient m_http{testing::sandboxClientSettings()};
  // This is declared after m_folder, so outputFolder() already has its path when the store is
  // built; members are initialised in declaration order.
  PictureStore m_store{outputFolder(), defaultFileWriter(), systemClock()};
  std::stop_source m_stop;
  PatternMatcher m_pages;
  PatternMatcher m_chinese;
  ItemRecord m_record;
  // Shows in log lines as "线程：2" and "3/7".
  const ItemProgress m_progress{2, 3, 7};
  std::vector<Text> m_lines;
};

TEST_F(PictureLocaliserTest, DescriptionPicturesOffLeavesEverythingRemote) {
  Options off = settings(false, 3);
  off.download = false;
  const Text desc = imgTag("img01.taobaocdn.com/imgextra/a.jpg");
  // With downloads off the description comes back unchanged, and no folder, request or log line is
  // produced.
  EXPECT_EQ(localise(desc, off), desc);
  EXPECT_FALSE(std::filesystem::exists(fileSystemPath(descriptionFolder())));
  EXPECT_EQ(pictureRequests(""), 0);
  EXPECT_TRUE(m_lines.empty());
}

TEST_F(PictureLocaliserTest, StoredPictureIsDownloadedOnceAndDescriptionPointsAtARealFileUrl) {
  const Text address = "img01.taobaocdn.com/imgextra/i1/a.jpg";
  const Text desc = localise(imgTag(address), settings(false, 1));
  EXPECT_EQ(desc, "<p><IMG src=\"\"" + localUrl(address, "jpg") + "\"\" /></p>");
  // An absolute path starts with '/', so the URL has exactly three slashes after "file:", never
  // four.
  EXPECT_TRUE(startsWithText(localUrl(address, "jpg"), "file:///"));
  EXPECT_FALSE(containsText(desc, "file:////"));
  Bytes stored;
  ASSERT_TRUE(readWholeFile(localPath(address, "jpg"), stored));
  EXPECT_EQ(stored, m_http.downloadFile("http://" + address));
  EXPECT_EQ(pictureRequests("/imgextra/i1/a.jpg"), 2);  // one here, one to compare
  EXPECT_EQ(linesWith(" 线程：2  正在下载第:3/7 个宝贝 描述图片 1/1"), 1);
}

// An empty picture, by switch and failure policy, in either pass.
struct EmptyPictureCase {
  const char* name;
  bool taobaoOnly;
  int policy;
  bool background;                 // pass B instead of pass A
  const char* address;             // every one of them serves an empty body
  bool keptRemote;                 // else gone from the description
  std::vector<std::string> lines;  // what each log line ends with, in order
  // Picture requests the sandbox served in total, retries included.
  int downloads;
  int failed;  // counted for the end of the run
};

class EmptyPictureTest : public PictureLocaliserTest, public ::testing::WithParamInterface<EmptyPictureCase> {};

// Whatever the policy, no file is left for an empty picture; the case decides whether the address
// stays, which lines appear and how many requests were made.
TEST_P(EmptyPictureTest, FollowsTheSwitchAndThePolicy) {
  const EmptyPictureCase& c = GetParam();
  const Text address = c.address;
  const Text desc =
      localise(c.background ? backgroundCell(address) : imgTag(address), settings(c.taobaoOnly, c.policy));
  EXPECT_EQ(containsText(desc, "http://" + address), c.keptRemote) << desc;
  EXPECT_FALSE(containsText(desc, "file:")) << desc;
  EXPECT_EQ(filesIn(descriptionFolder()), 0);  // nothing passes for the picture

  // The size is checked first, so the loop below never indexes past the end of either list.
  ASSERT_EQ(m_lines.size(), c.lines.size());
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    EXPECT_EQ(m_lines[i], gbk(c.lines[i])) << "line " << i;
  }
  EXPECT_EQ(pictureRequests(""), c.downloads);
  EXPECT_EQ(m_store.failedPictures(), c.failed);
}

const char* const kDownload = " 线程：2  正在下载第:3/7 个宝贝 描述图片 1/1";
const char* const kDeleted = " 线程：2  第:3/7 个宝贝 描述图片 字节集为0 已经删除 1/1";
const char* const kRetrying = " 线程：2  第:3/7 个宝贝 描述图片 字节集为0 正在重新下载 1/1";
const char* const kRetryFailed = " 线程：2  第:3/7 个宝贝 描述图片 字节集为0 重新下载失败===已经删除图片 1/1";

// Policies 1 and 0 keep the address after one request; 2 deletes it and logs so. Policy 3 asks a
// second time: the IMG pass then deletes the address without a further line, while the background
// pass logs that the retry failed. With taobaoOnly set, an address on another host is skipped
// without a request or a failure count.
INSTANTIATE_TEST_SUITE_P(
    Policies, EmptyPictureTest,
    ::testing::Values(
        EmptyPictureCase{
            "KeepAddress", false, 1, false, "img04.taobaocdn.com/empty/e.jpg", true, {kDownload}, 1, 1},
        EmptyPictureCase{
            "UnknownPolicyKeepsToo", false, 0, false, "img04.taobaocdn.com/empty/e.jpg", true, {kDownload}, 1, 1},
        EmptyPictureCase{
            "Delete", false, 2, false, "img04.taobaocdn.com/empty/e.jpg", false, {kDownload, kDeleted}, 1, 1},
        EmptyPictureCase{"RetryThenDeleteSilentlyInImgPass",
                         false,
                         3,
                         false,
                         "img04.taobaocdn.com/empty/e.jpg",
                         false,
                         {kDownload, kRetrying},
                         2,
                         1},
        EmptyPictureCase{"RetryThenDeleteWithLineInBackgroundPass",
                         false,
                         3,
                         true,
                         "img04.taobaocdn.com/empty/bg.jpg",
                         false,
                         {kDownload, kRetrying, kRetryFailed},
                         2,
                         1},
        EmptyPictureCase{"PictureSpaceFollowsThePolicyToo",
                         true,
                         3,
                         false,
                         "img04.taobaocdn.com/empty/e.jpg",
                         false,
                         {kDownload, kRetrying},
                         2,
                         1},
        EmptyPictureCase{"PictureSpaceSkipsOtherHosts",
                         true,
                         3,
                         false,
                         "img.alicdn.com/empty/e.jpg",
                         true,
                         {std::string(kDownload) + "  非淘宝空间图片 已跳过"},
                         0,
                         0}),
    [](const ::testing::TestParamInfo<EmptyPictureCase>& caseInfo) { return std::string(caseInfo.param.name); });

// Whatever way a download fails, it is no picture: policy 3 asks the server once more, then
// the address leaves the description and no file is left behind.
struct FailedDownloadCase {
  const char* name;
  const char* address;
  sandbox::Fault fault;
};

class FailedDownloadTest : public PictureLocaliserTest,
                           public ::testing::WithParamInterface<FailedDownloadCase> {};

TEST_P(FailedDownloadTest, IsAskedForAgainThenDeleted) {
  const FailedDownloadCase& c = GetParam();
  // The fault stays set for the retry as well, so both requests fail the same way.
  if (c.fault != sandbox::Fault::None) sharedSandbox().setFault("picture", c.fault);
  const Text address = c.address;
  const Text desc = localise(imgTag(address), settings(false, 3));
  // Policy 3 after two failed answers: the address is gone from the description, and the run
  // counts one failed picture.
  EXPECT_EQ(desc, kDeletedImgTag);
  EXPECT_EQ(filesIn(descriptionFolder()), 0);
  EXPECT_EQ(pictureRequests(""), 2);
  EXPECT_EQ(m_store.failedPictures(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FailedDownloadTest,
    ::testing::Values(
        FailedDownloadCase{"NotFound", "img01.taobaocdn.com/missing/m.jpg", sandbox::Fault::None},
        FailedDownloadCase{"Empty", "img01.taobaocdn.com/empty/e.jpg", sandbox::Fault::None},
        FailedDownloadCase{"UnknownType", "img01.taobaocdn.com/unknown/u.jpg", sandbox::Fault::None},
        FailedDownloadCase{"ServerError", "img01.taobaocdn.com/imgextra/a.jpg", sandbox::Fault::Status500},
        FailedDownloadCase{"HalfABody", "img01.taobaocdn.com/imgextra/a.jpg", sandbox::Fault::Truncated},
        FailedDownloadCase{"ConnectionReset", "img01.taobaocdn.com/imgextra/a.jpg", sandbox::Fault::Reset}),
    [](const ::testing::TestParamInfo<FailedDownloadCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(PictureLocaliserTest, ChineseCharactersAreEscapedForTheSecondDownloadOnly) {
  const Text address = gbk("img02.taobaocdn.com/imgextra/图片/茶具详情.jpg");
  const Text desc = localise(imgTag(address), settings(false, 1));
  // The name comes from the address as the description has it.
  EXPECT_TRUE(containsText(desc, localUrl(address, "jpg"))) << gbkToUtf8(desc);
  ASSERT_TRUE(fileExists(localPath(address, "jpg")));
  // 图片 and 茶具详情 in GBK, byte by byte.
  EXPECT_EQ(pictureRequests("/imgextra/%CD%BC%C6%AC/%B2%E8%BE%DF%CF%EA%C7%E9.jpg"), 1);
}

// The local name comes from the address as written, "&amp;" included, while the request sends a
// plain '&'.
TEST_F(PictureLocaliserTest, AmpIsDroppedFromAddressesWithoutChineseCharacters) {
  const Text address = "img02.taobaocdn.com/imgextra/q.jpg?w=750&amp;h=1000";
  const Text desc = localise(imgTag(address), settings(false, 1));
  EXPECT_TRUE(containsText(desc, localUrl(address, "jpg")));
  EXPECT_EQ(pictureRequests("/imgextra/q.jpg?w=750&h=1000"), 1);
  EXPECT_EQ(pictureRequests("/imgextra/q.jpg?w=750&amp;"), 0);
}

TEST_F(PictureLocaliserTest, SameAddressTwiceEndsLocalBothTimesAndIsDownloadedOnce) {
  const Text address = "img01.taobaocdn.com/imgextra/i1/same.jpg";
  const Text desc = localise(imgTag(address) + imgTag(address), settings(false, 3));
  // The first match already rewrote both occurrences; the second finds the file in place.
  EXPECT_EQ(desc, "<p><IMG src=\"\"" + localUrl(address, "jpg") + "\"\" /></p>" + "<p><IMG src=\"\"" +
                      localUrl(address, "jpg") + "\"\" /></p>");
  // One request even though the description names the address twice.
  EXPECT_EQ(pictureRequests("/imgextra/i1/same.jpg"), 1);
  EXPECT_TRUE(fileExists(localPath(address, "jpg")));
  // Both matches count toward the total, and the second is logged as 2/2.
  EXPECT_EQ(linesWith("描述图片 2/2"), 1);
}

TEST_F(PictureLocaliserTest, HttpsAndProtocolRelativeAddressesAreLocalisedAndOnePictureIsOneFile) {
  const Text same = "img01.taobaocdn.com/imgextra/i1/both.jpg";
  const Text relative = "img03.taobaocdn.com/imgextra/i3/relative.png";
  const Text desc = "<p><img src=\"\"https://" + same + "\"\"></p><p><IMG src=\"\"//" + relative +
                    "\"\" /></p><p><img src=\"\"http://" + same + "\"\"></p>";
  const Text local = localise(desc, settings(false, 3));
  // Named by the address without its scheme: the picture named with https:// and with http:// is
  // one file, fetched once, over https as named first.
  EXPECT_EQ(local, "<p><img src=\"\"" + localUrl(same, "jpg") + "\"\"></p><p><IMG src=\"\"" +
                       localUrl(relative, "png") + "\"\" /></p><p><img src=\"\"" + localUrl(same, "jpg") +
                       "\"\"></p>");
  EXPECT_EQ(pictureRequests("/imgextra/i1/both.jpg"), 1);
  EXPECT_EQ(pictureRequests("/imgextra/i3/relative.png"), 1);
  int secure = 0;
  for (const sandbox::RecordedRequest& request : sharedSandbox().requests()) secure += request.secure ? 1 : 0;
  EXPECT_EQ(secure, 2);
  EXPECT_EQ(filesIn(descriptionFolder()), 2);
}

TEST_F(PictureLocaliserTest, BothPassesRunOneAfterTheOther) {
  const Text img = "img01.taobaocdn.com/imgextra/i1/d1.jpg";
  const Text bg = "img02.taobaocdn.com/imgextra/i2/bg.gif";
  const Text desc =
      localise(imgTag(img) + "<table><tr>" + backgroundCell(bg) + "</tr></table>", settings(false, 3));
  EXPECT_TRUE(containsText(desc, localUrl(img, "jpg")));
  EXPECT_TRUE(containsText(desc, localUrl(bg, "gif")));
  // Each pass logs its own 1/1 line.
  EXPECT_EQ(linesWith("描述图片 1/1"), 2);
}

TEST_F(PictureLocaliserTest, AnAddressThatIsThePrefixOfAnotherChangesOnlyItself) {
  const Text missing = "img01.taobaocdn.com/imgextra/p/1.jp";  // no such picture; a prefix of the next
  const Text plain = "img01.taobaocdn.com/imgextra/p/1.jpg";
  const Text big = "img01.taobaocdn.com/imgextra/p/1.jpg_big.jpg";
  const Text desc = localise(imgTag(missing) + imgTag(plain) + imgTag(big) + imgTag(""), settings(false, 2));
  EXPECT_EQ(desc, kDeletedImgTag + "<p><IMG src=\"\"" + localUrl(plain, "jpg") + "\"\" /></p>" +
                      "<p><IMG src=\"\"" + localUrl(big, "jpg") + "\"\" /></p>" + imgTag(""));
  EXPECT_EQ(pictureRequests("/imgextra/p/1.jpg_big.jpg"), 1);
  // Requests for 1.jp, 1.jpg and 1.jpg_big.jpg, one each.
  EXPECT_EQ(pictureRequests(""), 3);  // a bare "http://" is no picture to ask for
}

TEST_F(PictureLocaliserTest, AFolderThatCannotBeMadeTakesThePolicyAndIsLogged) {
  // A file where the title folder should go.
  ASSERT_TRUE(writeWholeFile(descriptionFolder(), "in the way"));
  const Text address = "img01.taobaocdn.com/imgextra/i1/a.jpg";
  // A file occupies the folder's path. Policy 1 keeps the remote address, and policy 3 deletes it,
  // below, without a second try.
  EXPECT_EQ(localise(imgTag(address), settings(false, 1)), imgTag(address));
  EXPECT_EQ(localise(imgTag(address), settings(false, 3)), kDeletedImgTag);
  EXPECT_EQ(linesWith(" 线程：2  第:3/7 个宝贝 描述图片文件夹无法创建："), 2);
  // No request is made when there is nowhere to store the picture; each call counts one failure.
  EXPECT_EQ(pictureRequests(""), 0);
  EXPECT_EQ(m_store.failedPictures(), 2);
}

// Whatever the title, every file:/// address in the description names a file on disk.
class HostileTitleTest : public PictureLocaliserTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(HostileTitleTest, EveryLocalAddressExists) {
  m_record.num_iid = "20000000001";
  m_record.title = gbk(GetParam());
  m_record.desc =
      imgTag("img01.taobaocdn.com/imgextra/i1/h.jpg") + backgroundCell("img02.taobaocdn.com/i2/bg.gif");
  ASSERT_TRUE(
      localiseDescriptionPictures(m_pages, m_chinese, m_record, m_progress, settings(false, 1), context()));
  const Text desc = m_record.desc;
  int local = 0;
  for (std::size_t at = 0; (at = desc.find("file://", at)) != Text::npos; at += 7, ++local) {
    const Text path = desc.substr(at + 7, desc.find('"', at) - at - 7);
    EXPECT_TRUE(fileExists(path)) << gbkToUtf8(path);
    // The folder name is what lies between outputFolder() plus '/' and the last '/', so it is the
    // title's folder only.
    const Text folder = path.substr(outputFolder().size() + 1, path.rfind('/') - outputFolder().size() - 1);
    EXPECT_LE(folder.size(), 100u);
    EXPECT_EQ(folder.find_first_of("\\:*?\"<>|#%"), Text::npos) << gbkToUtf8(folder);
  }
  EXPECT_EQ(local, 2) << gbkToUtf8(desc);
}

// Character references in a title or in the save folder must not change, once an HTML reader has
// decoded them, which file a description points at.
TEST_F(PictureLocaliserTest, LocalAddressesNameTheirFilesAsAnHtmlReaderReadsThem) {
  // The save folder holds an entity, an apostrophe, quotes and angle brackets, so the folder part
  // of each URL must survive HTML decoding as well as the title part.
  const Text folder = joinPath(m_folder.path(), gbk("S&amp;P's \"out\" <1>"));
  PictureStore store{folder, defaultFileWriter(), systemClock()};
  ASSERT_TRUE(store.createFolder(folder));
  // A context for this store alone that never stops and discards its log lines.
  const PictureStepContext steps{m_http, store, m_stop.get_token(), [] { return true; }, [](const Text&) {}};
  Text html;
  int item = 0;
  // Named, decimal and hexadecimal references, one without its ';', and a bare '&'.
  for (const char* title : {"特价新款 包邮 &quot;&lt;&gt; 连衣裙", "AT&T &#34;x&#x22; &copy &amp;", "a&b;c"}) {
    const std::string n = std::to_string(++item);
    m_record.title = gbk(title);
    m_record.desc = imgTag("img01.taobaocdn.com/imgextra/i1/h" + n + ".jpg") +
                    backgroundCell("img02.taobaocdn.com/i2/bg" + n + ".gif");
    ASSERT_TRUE(localiseDescriptionPictures(m_pages, m_chinese, m_record, m_progress, settings(false, 1), steps));
    html += m_record.desc;
  }
  // As the CSV hands the description over: its doubled quotes read as one.
  const std::optional<std::vector<std::string>> addresses =
      htmlPictureAddresses(gbkToUtf8(replaceAllText(html, "\"\"", "\"")));
  if (!addresses) GTEST_SKIP() << "python3 not found";
  // Three items with one IMG and one background picture each.
  ASSERT_EQ(addresses->size(), 6u) << gbkToUtf8(html);
  for (const std::string& address : *addresses) {
    ASSERT_EQ(address.rfind("file://", 0), 0u) << address;
    EXPECT_TRUE(fileExists(utf8ToGbk(address.substr(7)))) << address;
  }
}

std::string repeatedUtf8(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// 300 bytes exceeds the 100-byte folder limit. The second title puts the cut inside a three-byte
// character. The rest carry reserved characters, control characters, trailing dots and a reserved
// device name.
INSTANTIATE_TEST_SUITE_P(Titles, HostileTitleTest,
                         ::testing::Values(repeatedUtf8("连衣裙", 50),    // 300 bytes
                                           "a" + repeatedUtf8("裙", 60),  // the cut falls inside a character
                                           "a:b*c?d\"e<f>g|h\\i/j", "100% #1 连衣裙", "连衣裙 . . ",
                                           "tab\there\r\n", "...", "CON", "夏装 50%off #新款#"));

TEST_F(PictureLocaliserTest, OneDownloadPerAddressAcrossPassesGalleriesAndItems) {
  const Text shared = "img01.taobaocdn.com/imgextra/s/shared.jpg";
  const Text other = "img02.taobaocdn.com/imgextra/s/other.png";
  XmlDocument response;
  ASSERT_TRUE(
      response.load("<item_get_response><item><item_imgs list=\"true\">"
                    "<item_img><url>http://" +
                    shared +
                    "</url></item_img>"
                    "<item_img><url>http://" +
                    other +
                    "</url></item_img>"
                    "</item_imgs><prop_imgs list=\"true\">"
                    "<prop_img><properties>1:2</properties><url>http://" +
                    other +
                    "</url></prop_img>"
                    "</prop_imgs></item></item_get_response>"));
  const Options options = settings(false, 3);
  for (const Text title : {"T1", "T2"}) {
    m_record.title = title;
    m_record.num_iid = "1";
    // The shared address appears in both description passes and in the main gallery, for both
    // items.
    m_record.desc = imgTag(shared) + backgroundCell(shared);
    ASSERT_TRUE(localiseDescriptionPictures(m_pages, m_chinese, m_record, m_progress, options, context()));
    ASSERT_TRUE(downloadMainPictures(response, m_record, m_progress, options, context()));
    ASSERT_TRUE(downloadPropertyPictures(response, m_record, m_progress, options, context()));
    EXPECT_TRUE(fileExists(joinPath(joinPath(outputFolder(), title), Md5Text(shared, true) + ".jpg")));
  }
  // One request per address across two passes, two galleries and two items.
  EXPECT_EQ(pictureRequests("/imgextra/s/shared.jpg"), 1);
  EXPECT_EQ(pictureRequests("/imgextra/s/other.png"), 1);

  // Six .tbi files, each the whole picture of its address.
  const Bytes sharedBytes = m_http.downloadFile("http://" + shared);
  const Bytes otherBytes = m_http.downloadFile("http://" + other);
  // Gallery files are written as .tbi files straight into outputFolder(): per item two main
  // pictures and one property picture, so 3 * 2 = 6 files, each a full copy even though the
  // downloads were shared.
  int tbi = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fileSystemPath(outputFolder()))) {
    if (entry.path().extension() != ".tbi") continue;
    ++tbi;
    Bytes bytes;
    ASSERT_TRUE(readWholeFile(utf8ToGbk(entry.path().string()), bytes));
    EXPECT_TRUE(bytes == sharedBytes || bytes == otherBytes);
  }
  EXPECT_EQ(tbi, 6);
}

TEST_F(PictureLocaliserTest, StopAbandonsTheStepAndWritesNothing) {
  // The stop is requested before the step starts.
  m_stop.request_stop();
  m_record.title = kTitle;
  m_record.desc = imgTag("img01.taobaocdn.com/imgextra/i1/a.jpg");
  // A stopped step reports false, makes no request and writes no file.
  EXPECT_FALSE(
      localiseDescriptionPictures(m_pages, m_chinese, m_record, m_progress, settings(false, 3), context()));
  EXPECT_EQ(pictureRequests(""), 0);
  EXPECT_FALSE(fileExists(localPath("img01.taobaocdn.com/imgextra/i1/a.jpg", "jpg")));
}

// Main and property pictures of a response with two main pictures (the first one empty)
// and one property picture.
constexpr std::string_view kGalleryResponse =
    "<item_get_response><item><item_imgs list=\"true\">"
    "<item_img><id>0</id><url>http://img01.taobaocdn.com/empty/m1.png</url></item_img>"
    "<item_img><id>1</id><url>http://img01.taobaocdn.com/bao/uploaded/i1/m2.jpg</url></item_img>"
    "</item_imgs><prop_imgs list=\"true\">"
    "<prop_img><properties>1627207:28320</properties><url>http://img03.taobaocdn.com/bao/p1.gif</url></prop_img>"
    "</prop_imgs></item></item_get_response>";

struct GalleryCase {
  int outputLayout;
  bool layout4Checked;
  const char* pattern;  // of the picture field
};

class GalleryTest : public PictureLocaliserTest, public ::testing::WithParamInterface<GalleryCase> {};

TEST_P(GalleryTest, ListsEveryStoredPictureAndLeavesOutTheOneThatFailed) {
  XmlDocument response;
  ASSERT_TRUE(response.load(kGalleryResponse));
  Options options = settings(false, 3);
  options.outputLayout = static_cast<CsvLayout>(GetParam().outputLayout);
  options.layout4Checked = GetParam().layout4Checked;
  m_record.title = kTitle;
  m_record.num_iid = "1";
  // Text left in the field must be replaced, not appended to.
  m_record.picture = "left over|;";
  ASSERT_TRUE(downloadMainPictures(response, m_record, m_progress, options, context()));
  ASSERT_TRUE(downloadPropertyPictures(response, m_record, m_progress, options, context()));

  const std::string picture = m_record.picture;
  EXPECT_TRUE(std::regex_match(picture, std::regex(GetParam().pattern))) << picture;
  std::vector<std::size_t> sizes;
  // Captures each 32-hex-digit file name that begins an entry, so every listed picture can be read
  // back from its .tbi file.
  const std::regex name("([0-9a-f]{32}):");
  for (std::sregex_iterator it(picture.begin(), picture.end(), name), end; it != end; ++it) {
    Bytes bytes;
    EXPECT_TRUE(readWholeFile(joinPath(outputFolder(), (*it)[1].str() + ".tbi"), bytes));
    sizes.push_back(bytes.size());
  }
  // Only the second main picture and the property picture are listed; the empty first one is not.
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_GT(sizes[0], 0u);
  EXPECT_GT(sizes[1], 0u);
  EXPECT_EQ(pictureRequests("/empty/m1.png"), 2);  // tried once more
  EXPECT_EQ(m_store.failedPictures(), 1);

  const std::vector<std::string> expected = {
      "  开始下载 第：3/7  个宝贝   宝贝主图数据！",
      "  正在下载 第：1/2  张 宝贝主图数据... ",
      "  下载失败 第：1/2  张 宝贝主图数据，未列入宝贝图片：http://img01.taobaocdn.com/empty/m1.png",
      "  正在下载 第：2/2  张 宝贝主图数据... ",
      "  下载完毕 第：3/7  个宝贝   宝贝主图数据！",
      "  开始下载 第：3/7  个宝贝   销售属性图片数据！",
      "  正在下载 第：1/1  张 销售属性图片数据... ",
      "  下载完毕 第：3/7  个宝贝   销售属性图片数据！"};
  ASSERT_EQ(m_lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(m_lines[i], gbk(expected[i]));
}

// Each entry is name:number:0:properties followed by "|;"; main entries have empty properties.
INSTANTIATE_TEST_SUITE_P(
    Layouts, GalleryTest,
    ::testing::Values(
        // The picture that is left out takes no number: the first stored one is still number 0.
        GalleryCase{4, true, R"re([0-9a-f]{32}:0:0:\|;[0-9a-f]{32}:1:0:1627207:28320\|;)re"},
        GalleryCase{5, false, R"re([0-9a-f]{32}:1:0:\|;[0-9a-f]{32}:2:0:1627207:28320\|;)re"},
        // Main entries follow the saved layout, property entries the radio button as it stands.
        GalleryCase{5, true, R"re([0-9a-f]{32}:1:0:\|;[0-9a-f]{32}:1:0:1627207:28320\|;)re"}));

// Only the run's own pictures may be named by a file: address; any other goes, whatever its case,
// and one that climbs out of the picture folder too.
TEST(ForeignFileAddresses, AreRemovedAndTheRunsOwnKept) {
  const Text folder = "/home/seller/out/items";
  const Text own = PictureStore::descriptionUrl(folder + "/t/a.jpg");
  const Text html = "<img src=\"file:///etc/passwd\"><img src=\"" + own +
                    "\"><a href='FILE:///home/seller/key'>k</a>" +
                    "<img src=\"file:///home/seller/out/items/../../.ssh/id\"><img src=\"http://x/file:y.jpg\">";
  // A removed address leaves empty quotes of the same kind. An http address that merely contains
  // "file:" stays, as does the run's own picture under the folder.
  EXPECT_EQ(
      withoutForeignFileAddresses(html, folder),
      "<img src=\"\"><img src=\"" + own + "\"><a href=''>k</a><img src=\"\"><img src=\"http://x/file:y.jpg\">");
}

}  // namespace
}  // namespace mirabex
