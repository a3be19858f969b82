/*
 * Checks loading and saving the options file in the options folder: which key fills which field,
 * which exact texts count as checked, what absent or unknown values do, and the fixed key order a
 * save writes. Files are written in GBK through the gbk helper, so expected file contents are
 * compared byte for byte. Saves can also run through writers that fail at a chosen step. This
 * shows that a refused or failed save leaves the earlier file, and no extra file, behind.
 */
#include "settings/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "support/temp_folder.h"
#include "support/test_text.h"
#include "toolkit/ini_file.h"

namespace mirabex {
namespace {

using testing::gbk;

class OptionsTest : public TempFolderTest {
 protected:
  // Reads one key straight from the saved file rather than through loadOptions, so tests can see
  // the raw placement, such as which "to" key holds which value.
  Text storedValue(std::string_view section, std::string_view key) const {
    return readIniValue(optionsFilePath(m_optionsFolder), section, key);
  }
  // Returns the file's raw bytes as Text so expected contents can be compared exactly.
  Text storedFile() const {
    Bytes content;
    readWholeFile(optionsFilePath(m_optionsFolder), content);
    return content;
  }
};

// Loading overwrites fields even when no file exists: download and layout4Checked, set true
// beforehand, come back false. The absent fall key leaves the drop-down at 3 and sets the policy
// to RetryThenDelete.
TEST_F(OptionsTest, MissingFileLoadsAsEveryKeyAbsent) {
  Options options;
  options.download = true;
  options.layout4Checked = true;
  loadOptions(m_optionsFolder, options);

  EXPECT_FALSE(options.download);
  EXPECT_FALSE(options.taobaoOnly);
  EXPECT_FALSE(options.taobaoOnlyEnabled);
  EXPECT_FALSE(options.priceAdjust);
  EXPECT_FALSE(options.uniformStock);
  EXPECT_EQ(options.fallChoice, 3);
  EXPECT_EQ(options.failurePolicy, FailurePolicy::RetryThenDelete);
  // The form's "100", "0", "100" give way to the absent keys' empty text.
  EXPECT_EQ(options.price, "");
  EXPECT_EQ(options.priceNum, "");
  EXPECT_EQ(options.num, "");
  EXPECT_EQ(options.replaceFrom1 + options.replaceFrom2 + options.replaceFrom3, "");
  EXPECT_EQ(options.replaceTo1 + options.replaceTo2 + options.replaceTo3, "");
  EXPECT_FALSE(options.layout4Checked);
  EXPECT_EQ(options.outputLayout, CsvLayout::Assistant5);
}

// A check box is true for 真 and false for 假. taobaoOnlyEnabled follows download. fall=1 gives
// Keep. type=4 both checks the 4.x box and selects Assistant4.
TEST_F(OptionsTest, LoadsEveryKeyIntoItsField) {
  writeOptionsFile("options.ini", gbk("[DL_PIC]\r\ndownload=真\r\ntaobao_only=真\r\nfall=1\r\n"
                                      "[PR_INFO]\r\np_type=真\r\nn_type=假\r\nprice=120\r\nprice_num=2\r\n"
                                      "num=\r\n[REPLACE]\r\n1=包邮\r\n2=b\r\n3=c\r\nto1=x\r\nto2=z\r\n"
                                      "to3=y\r\n[SAVE]\r\ntype=4\r\n"));
  Options options;
  loadOptions(m_optionsFolder, options);

  EXPECT_TRUE(options.download);
  EXPECT_TRUE(options.taobaoOnly);
  EXPECT_TRUE(options.taobaoOnlyEnabled);
  EXPECT_TRUE(options.priceAdjust);
  EXPECT_FALSE(options.uniformStock);
  EXPECT_EQ(options.fallChoice, 1);
  EXPECT_EQ(options.failurePolicy, FailurePolicy::Keep);
  EXPECT_EQ(options.price, "120");
  EXPECT_EQ(options.priceNum, "2");
  EXPECT_EQ(options.num, "");
  EXPECT_EQ(options.replaceFrom1, gbk("包邮"));
  EXPECT_EQ(options.replaceFrom2, "b");
  EXPECT_EQ(options.replaceFrom3, "c");
  EXPECT_EQ(options.replaceTo1, "x");
  // "to3" belongs to the second replacement, "to2" to the third.
  EXPECT_EQ(options.replaceTo2, "y");
  EXPECT_EQ(options.replaceTo3, "z");
  EXPECT_TRUE(options.layout4Checked);
  EXPECT_EQ(options.outputLayout, CsvLayout::Assistant4);
}

struct LoadCase {
  const char* name;
  const char* file;  // UTF-8, converted to GBK
  bool download;
  int fallChoice;
  int failurePolicy;  // as stored: 0 before a choice, 1..3
  int outputLayout;   // 4 or 5
};

class OptionsLoadValues : public OptionsTest, public ::testing::WithParamInterface<LoadCase> {};

// Starts from the form's state: third failure item shown, policy 0, 5.x layout.
TEST_P(OptionsLoadValues, ReadsOnlyTheExactTexts) {
  writeOptionsFile("options.ini", gbk(GetParam().file));
  Options options;
  loadOptions(m_optionsFolder, options);
  // In every row taobaoOnlyEnabled must equal download, and layout4Checked is true exactly when
  // the layout is 4.
  EXPECT_EQ(options.download, GetParam().download);
  EXPECT_EQ(options.taobaoOnlyEnabled, GetParam().download);
  EXPECT_EQ(options.fallChoice, GetParam().fallChoice);
  EXPECT_EQ(static_cast<int>(options.failurePolicy), GetParam().failurePolicy);
  EXPECT_EQ(static_cast<int>(options.outputLayout), GetParam().outputLayout);
  EXPECT_EQ(options.layout4Checked, GetParam().outputLayout == 4);
}

// Only exact texts count: "1" and "true" leave a box unchecked, and "4.x" falls back to layout 5.
// An empty fall behaves like an absent one. The lambda names each instance after its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsLoadValues,
    ::testing::Values(LoadCase{"CheckedIsOnlyZhen", "[DL_PIC]\r\ndownload=真\r\n", true, 3, 3, 5},
                      LoadCase{"OneIsNotChecked", "[DL_PIC]\r\ndownload=1\r\n", false, 3, 3, 5},
                      LoadCase{"TrueIsNotChecked", "[DL_PIC]\r\ndownload=true\r\n", false, 3, 3, 5},
                      LoadCase{"SectionNamesIgnoreCase", "[dl_pic]\r\nDownload=真\r\n", true, 3, 3, 5},
                      LoadCase{"FallEmpty", "[DL_PIC]\r\nfall=\r\n", false, 3, 3, 5},
                      LoadCase{"FallDelete", "[DL_PIC]\r\nfall=2\r\n", false, 2, 2, 5},
                      LoadCase{"FallRetry", "[DL_PIC]\r\nfall=3\r\n", false, 3, 3, 5},
                      // An unknown choice leaves the drop-down as the form set it and the policy unset.
                      LoadCase{"FallUnknown", "[DL_PIC]\r\nfall=7\r\n", false, 3, 0, 5},
                      LoadCase{"Layout4", "[SAVE]\r\ntype=4\r\n", false, 3, 3, 4},
                      LoadCase{"Layout5", "[SAVE]\r\ntype=5\r\n", false, 3, 3, 5},
                      LoadCase{"LayoutOther", "[SAVE]\r\ntype=4.x\r\n", false, 3, 3, 5}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

// Saving the form's defaults creates the missing folder. It writes every section and key in a
// fixed order, with to3 before to2. It also sets failurePolicy from fallChoice (3 gives
// RetryThenDelete) and outputLayout from the unchecked box.
TEST_F(OptionsTest, SaveWritesEveryKeyInOrderAndCreatesTheFolder) {
  Options options;  // the form's texts
  const OptionsSaveResult result = saveOptions(m_optionsFolder, options);
  EXPECT_TRUE(result.written);
  EXPECT_FALSE(result.stoppedAtEmptyChoice);
  EXPECT_EQ(storedFile(), gbk("[DL_PIC]\r\ndownload=假\r\ntaobao_only=假\r\nfall=3\r\n"
                              "[PR_INFO]\r\np_type=假\r\nn_type=假\r\nprice=100\r\nprice_num=0\r\nnum=100\r\n"
                              "[REPLACE]\r\n1=\r\n2=\r\n3=\r\nto1=\r\nto3=\r\nto2=\r\n[SAVE]\r\ntype=5\r\n"));
  EXPECT_EQ(options.failurePolicy, FailurePolicy::RetryThenDelete);
  EXPECT_EQ(options.outputLayout, CsvLayout::Assistant5);
}

// fallChoice 2 saves as Delete. replaceTo2 is stored under to3 and replaceTo3 under to2, and
// loading pairs them back so every field matches. taobaoOnly stays false even though its enabled
// state follows download.
TEST_F(OptionsTest, SaveThenLoadRestoresTheControlsWithTheKeyPairing) {
  Options saved;
  saved.download = true;
  saved.uniformStock = true;
  saved.fallChoice = 2;
  saved.price = "85";
  saved.num = gbk("五十");
  saved.replaceFrom1 = gbk("包邮");
  saved.replaceTo1 = "A";
  saved.replaceTo2 = "B";
  saved.replaceTo3 = "C";
  saved.layout4Checked = true;
  ASSERT_TRUE(saveOptions(m_optionsFolder, saved).written);
  EXPECT_EQ(saved.failurePolicy, FailurePolicy::Delete);
  EXPECT_EQ(saved.outputLayout, CsvLayout::Assistant4);
  EXPECT_EQ(storedValue("REPLACE", "to3"), "B");
  EXPECT_EQ(storedValue("REPLACE", "to2"), "C");

  Options loaded;
  loadOptions(m_optionsFolder, loaded);
  EXPECT_TRUE(loaded.download);
  EXPECT_TRUE(loaded.taobaoOnlyEnabled);
  EXPECT_FALSE(loaded.taobaoOnly);
  EXPECT_TRUE(loaded.uniformStock);
  EXPECT_EQ(loaded.fallChoice, 2);
  EXPECT_EQ(loaded.failurePolicy, FailurePolicy::Delete);
  EXPECT_EQ(loaded.price, "85");
  EXPECT_EQ(loaded.num, gbk("五十"));
  EXPECT_EQ(loaded.replaceFrom1, gbk("包邮"));
  EXPECT_EQ(loaded.replaceTo1, "A");
  EXPECT_EQ(loaded.replaceTo2, "B");
  EXPECT_EQ(loaded.replaceTo3, "C");
  EXPECT_EQ(loaded.outputLayout, CsvLayout::Assistant4);
}

// fallChoice 0 means no choice was made. The save stops after the check-box keys and reports the
// reason with written false. The existing fall=1 and type=4 stay put, the new keys are appended
// after them, and price is never stored.
TEST_F(OptionsTest, SaveWithoutFailureChoiceStoresOnlyTheCheckBoxes) {
  writeOptionsFile("options.ini", gbk("[DL_PIC]\r\nfall=1\r\n[SAVE]\r\ntype=4\r\n"));
  Options options;
  options.download = true;
  options.fallChoice = 0;
  options.failurePolicy = FailurePolicy::Keep;
  options.price = "90";
  const OptionsSaveResult result = saveOptions(m_optionsFolder, options);

  EXPECT_FALSE(result.written);
  EXPECT_TRUE(result.stoppedAtEmptyChoice);
  EXPECT_EQ(result.reason, gbk("请设置图片下载失败处理方式"));
  EXPECT_EQ(storedFile(), gbk("[DL_PIC]\r\nfall=1\r\ndownload=真\r\ntaobao_only=假\r\n[SAVE]\r\ntype=4\r\n"
                              "[PR_INFO]\r\np_type=假\r\nn_type=假\r\n"));
  EXPECT_EQ(options.failurePolicy, FailurePolicy::Keep);
  EXPECT_EQ(options.outputLayout, CsvLayout::Assistant5);  // the layout is not saved, so it does not change
}

// A save rewrites only its own keys, so a section it does not know stays in the file.
TEST_F(OptionsTest, KeysOfOtherSectionsSurviveASave) {
  writeOptionsFile("options.ini", "[EXTRA]\r\nmine=1\r\n");
  Options options;
  ASSERT_TRUE(saveOptions(m_optionsFolder, options).written);
  EXPECT_EQ(storedValue("EXTRA", "mine"), "1");
}

// First, a writer that always fails must produce a reason. Then a plain file sitting at the
// folder's path makes folder creation fail, and the reason must name that path.
TEST_F(OptionsTest, FailedWritesAreReportedNotConfirmed) {
  Options options;
  options.layout4Checked = true;
  OptionsSaveResult result = saveOptions(m_optionsFolder, options, failingFileWriter());
  EXPECT_FALSE(result.written);
  EXPECT_FALSE(result.reason.empty());

  // A file where the folder should be.
  ASSERT_TRUE(writeWholeFile(m_optionsFolder, "x"));
  result = saveOptions(m_optionsFolder, options);
  EXPECT_FALSE(result.written);
  EXPECT_NE(findText(result.reason, m_optionsFolder), kNotFound);
}

// Whether the failure comes at the write step or at the rename step, the file keeps its earlier
// bytes. The folder must also hold exactly one entry, so nothing else is left beside it.
TEST_F(OptionsTest, FailedSaveKeepsTheEarlierFile) {
  Options options;
  options.price = "120";
  ASSERT_TRUE(saveOptions(m_optionsFolder, options).written);
  const Text before = storedFile();
  options.price = "80";
  for (const DiskFileWriter::Step step : {DiskFileWriter::Step::Write, DiskFileWriter::Step::Rename}) {
    const OptionsSaveResult result = saveOptions(m_optionsFolder, options, DiskFileWriter(step));
    EXPECT_FALSE(result.written);
    EXPECT_EQ(storedFile(), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fileSystemPath(m_optionsFolder)),
                            std::filesystem::directory_iterator()),
              1);
  }
}

// The CR/LF in price would add a [SAVE] type=4 line if it were written. Instead type still reads
// 5, price is not stored, and the reason names the price key.
TEST_F(OptionsTest, ValueWithALineBreakIsNotStored) {
  Options options;
  options.price = "1\r\n[SAVE]\r\ntype=4";
  const OptionsSaveResult result = saveOptions(m_optionsFolder, options);
  EXPECT_FALSE(result.written);
  EXPECT_NE(findText(result.reason, "price"), kNotFound);
  EXPECT_EQ(storedValue("SAVE", "type"), "5");
  EXPECT_EQ(storedValue("PR_INFO", "price"), "");
}

}  // namespace
}  // namespace mirabex
