// A disk that fills during a run, then is freed: rows whose pictures could not be written are not
// copied, each says why on one line, and the same run continued copies them with every picture.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "collect/collection_controller.h"
#include "support/run_fixture.h"
#include "toolkit/file_system.h"

namespace mirabex {
namespace {

using testing::gbk;

constexpr int kLayout5HeaderLines = 3;
constexpr int kRows = 6;

// The real disk, except that picture files cannot be written while `full` is set.
class FillingDisk : public FileWriter {
 public:
  bool writeWholeFile(const Text& path, std::string_view bytes) const override {
    return m_disk.writeWholeFile(path, bytes);
  }
  bool writeReplaceableFile(const Text& path, std::string_view bytes) const override {
    if (full) return false;
    return m_disk.writeReplaceableFile(path, bytes);
  }
  bool createFolder(const Text& path) const override { return m_disk.createFolder(path); }

  std::atomic<bool> full{false};

 private:
  DiskFileWriter m_disk;
};

TEST(FullDiskRun, RowsWithUnwrittenPicturesAreNotCopiedAndComeBackWhole) {
  testing::resetSandbox();
  const testing::ScratchFolder folder("mirabex-full-disk");
  const Text savePath = joinPath(folder.path(), "items.csv");
  FillingDisk disk;
  testing::RunRig rig;
  rig.fillList(testing::generatedIds(kRows));

  disk.full = true;
  {
    CollectionController controller(rig.services(systemClock(), disk));
    ASSERT_EQ(controller.start(savePath), StartOutcome::Started);
    controller.wait();
  }
  ASSERT_TRUE(rig.host.totals());
  EXPECT_EQ(rig.host.totals()->succeededRows, 0) << "a row without its pictures is no copied row";
  // One line for each row, naming it and why.
  for (const std::string& id : testing::generatedIds(kRows)) {
    EXPECT_EQ(rig.host.linesContaining(gbk("  宝贝 " + id + " 获取失败：图片无法写入磁盘：")).size(), 1u) << id;
  }
  EXPECT_TRUE(rig.host.linesContaining(gbk("个宝贝 下载完成！成功")).size() == 1);

  disk.full = false;
  rig.host.clear();
  {
    CollectionController controller(rig.services(systemClock(), disk));
    ASSERT_EQ(controller.start(savePath, StartMode::Continue), StartOutcome::Started);
    controller.wait();
  }
  ASSERT_TRUE(rig.host.totals());
  EXPECT_EQ(rig.host.totals()->succeededRows, kRows);
  EXPECT_EQ(rig.host.totals()->failedPictures, 0);
  Bytes bytes;
  ASSERT_TRUE(readWholeFile(savePath, bytes));
  const auto records = testing::parseCsv(bytes);
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kLayout5HeaderLines + kRows));
  // An empty address, doubled inside the quoted CSV field.
  EXPECT_EQ(bytes.find("src=\"\"\"\""), Text::npos) << "a description lost a picture";
}

}  // namespace
}  // namespace mirabex
