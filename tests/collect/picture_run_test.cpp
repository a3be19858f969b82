// The pictures of whole collection runs: what reaches the server, the files and the CSV.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "collect/collection_controller.h"
#include "collect/picture_downloads.h"
#include "support/run_fixture.h"
#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

using testing::gbk;
using testing::sharedSandbox;
using testing::specialId;

constexpr int kLayout5HeaderLines = 3;
constexpr int kDescriptionColumn5 = 20;  // counted from 0
constexpr int kPictureColumn5 = 28;
constexpr int kNumIdColumn5 = 36;

class PictureRunTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::resetSandbox(); }
  void TearDown() override { testing::resetSandbox(); }

  // Runs the items to the end and gives the CSV's data records.
  std::vector<std::vector<std::string>> collect(const std::vector<std::string>& ids) {
    m_rig.fillList(ids);
    CollectionController controller(m_rig.services());
    EXPECT_EQ(controller.start(savePath()), StartOutcome::Started);
    controller.wait();
    m_outputFolder = controller.run()->outputFolder();
    Bytes bytes;
    if (!readWholeFile(savePath(), bytes)) return {};
    auto records = testing::parseCsv(bytes);
    if (records.size() < kLayout5HeaderLines) return {};
    return {records.begin() + kLayout5HeaderLines, records.end()};
  }

  Text savePath() const { return joinPath(m_folder.path(), "items.csv"); }

  // Requests per picture address.
  static std::map<std::string, int> pictureRequests() {
    std::map<std::string, int> counts;
    for (const auto& request : sharedSandbox().requests()) {
      if (request.kind == "picture") ++counts[request.host + request.target];
    }
    return counts;
  }

  // Every listed picture and every file:/// address of the description names a picture on disk.
  void expectEveryPictureOnDisk(const std::vector<std::string>& record) {
    const std::string& picture = record[kPictureColumn5];
    for (std::size_t at = 0, end; (end = picture.find("|;", at)) != std::string::npos; at = end + 2) {
      Bytes bytes;
      EXPECT_TRUE(readWholeFile(joinPath(m_outputFolder, picture.substr(at, 32) + ".tbi"), bytes));
      EXPECT_TRUE(isPictureType(bytes));
    }
    const std::string& desc = record[kDescriptionColumn5];
    for (std::size_t at = 0; (at = desc.find("file://", at)) != std::string::npos; at += 7) {
      const Text path = desc.substr(at + 7, desc.find('"', at) - at - 7);
      Bytes bytes;
      EXPECT_TRUE(readWholeFile(path, bytes)) << gbkToUtf8(path);
      EXPECT_TRUE(isPictureType(bytes)) << gbkToUtf8(path);
    }
  }

  testing::ScratchFolder m_folder;
  testing::RunRig m_rig;
  Text m_outputFolder;
};

TEST_F(PictureRunTest, EachAddressIsDownloadedOncePerRun) {
  // An address twice in one description, Chinese and "amp;" in addresses. (The same item twice is
  // one row: the list holds each id once.)
  const auto records = collect({specialId(1), specialId(6), specialId(1), specialId(5), specialId(8)});
  ASSERT_EQ(records.size(), 4u);
  const auto requests = pictureRequests();
  EXPECT_FALSE(requests.empty());
  for (const auto& [address, count] : requests) EXPECT_EQ(count, 1) << address;
  for (const auto& record : records) expectEveryPictureOnDisk(record);
  EXPECT_TRUE(m_rig.host.linesContaining(gbk("图片下载失败")).empty());
}

TEST_F(PictureRunTest, FailedPicturesAreLeftOutAskedForTwiceAndCountedAtTheEnd) {
  const auto records = collect({specialId(7), specialId(1)});
  ASSERT_EQ(records.size(), 2u);
  const auto& broken = records[0][kNumIdColumn5] == specialId(7) ? records[0] : records[1];
  ASSERT_EQ(broken[kNumIdColumn5], specialId(7));
  EXPECT_EQ(broken[kPictureColumn5], "");
  EXPECT_EQ(broken[kDescriptionColumn5].find("file://"), std::string::npos);
  EXPECT_EQ(broken[kDescriptionColumn5].find("http://"), std::string::npos);  // policy 3 deleted them all
  for (const auto& record : records) expectEveryPictureOnDisk(record);

  for (const char* address : {"http://img02.taobaocdn.com/missing/20000000007_1.jpg",
                              "http://img02.taobaocdn.com/empty/20000000007_2.jpg"}) {
    EXPECT_EQ(m_rig.host.linesContaining(gbk("未列入宝贝图片：") + address).size(), 1u) << address;
  }
  for (const auto& [address, count] : pictureRequests()) {
    const bool failing = address.find("20000000007") != std::string::npos;
    EXPECT_EQ(count, failing ? 2 : 1) << address;
  }
  // Two main pictures and four description pictures.
  EXPECT_EQ(m_rig.host.linesContaining(gbk("  图片下载失败：6 张")).size(), 1u);
}

}  // namespace
}  // namespace mirabex
