#include "collect/save_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/scratch_folder.h"
#include "support/test_text.h"
#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

using testing::gbk;

TEST(SavePath, GivesTheFolderBesideTheCsv) {
  struct Case {
    Text savePath;
    Text directory;
    Text baseName;
  };
  const Case cases[] = {
      {"/home/seller/out/items.csv", "/home/seller/out/", "items"},
      {"/home/seller/out/items.2013.csv", "/home/seller/out/", "items"},
      {"/home/seller/out/items", "/home/seller/out/", "items"},
      {"items.csv", "", "items"},
      {gbk("/home/卖家/导出/宝贝.csv"), gbk("/home/卖家/导出/"), gbk("宝贝")},
  };
  for (const Case& c : cases) {
    const SavePathParts parts = splitSavePath(c.savePath);
    EXPECT_EQ(parts.directory, c.directory) << c.savePath;
    EXPECT_EQ(parts.baseName, c.baseName) << c.savePath;
    EXPECT_EQ(parts.outputFolder(), c.directory + c.baseName);
  }
}

// A run looks for the dot in the file name alone; the browse dialog anywhere in the chosen text.
TEST(SavePath, CsvIsAddedWhereNoDotStands) {
  struct Case {
    Text savePath;
    Text forRun;
    Text forBrowse;
  };
  const Case cases[] = {
      {"/out/items", "/out/items.csv", "/out/items.csv"},
      {"/out/items.txt", "/out/items.txt", "/out/items.txt"},
      {"/my.dir/items", "/my.dir/items.csv", "/my.dir/items"},
      {"items", "items.csv", "items.csv"},
      {gbk("/导出/宝贝"), gbk("/导出/宝贝.csv"), gbk("/导出/宝贝.csv")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(withCsvExtension(c.savePath), c.forRun) << c.savePath;
    EXPECT_EQ(withCsvExtension(c.savePath, DotSearch::WholePath), c.forBrowse) << c.savePath;
  }
}

// The rows of a CSV that could not be written go beside the pictures, named after their folder,
// and never over an earlier rescue.
TEST(SavePath, RescueCsvNeverGoesOverAnEarlierOne) {
  testing::ScratchFolder folder;
  const std::vector<Text> bases = rescueCsvBases(joinPath(folder.path(), "items.csv"));
  ASSERT_EQ(bases.size(), 2U);
  EXPECT_EQ(bases[0], joinPath(folder.path(), "items"));
  EXPECT_EQ(bases[1], joinPath(utf8ToGbk(std::filesystem::temp_directory_path().string()), "items"));

  EXPECT_EQ(rescueCsvPath(bases[0], "1700000000"), bases[0] + "-1700000000.csv");
  testing::writeBytes(folder.fsPath() / "items-1700000000.csv", "earlier");
  testing::writeBytes(folder.fsPath() / "items-1700000000-2.csv", "earlier");
  EXPECT_EQ(rescueCsvPath(bases[0], "1700000000"), bases[0] + "-1700000000-3.csv");
}

}  // namespace
}  // namespace mirabex
