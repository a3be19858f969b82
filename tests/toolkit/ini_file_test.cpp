/*
 * Checks IniFile's parsing, its value and hasKey lookups, its edits with setValue written back
 * through content, and the readIniValue and writeIniValue helpers that apply the same to a file in
 * a scratch folder. Section and key names match regardless of letter case, a key that is not found
 * reads as an empty Text, and GBK double-byte characters are never split.
 */
#include "toolkit/ini_file.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"
#include "support/test_text.h"

namespace mirabex {
namespace {

using testing::gbk;

// Each line feeds a case below: a key before any header, blanks around a GBK value, three fall
// lines with a commented one between, and a lower-case repeat of DL_PIC after PR_INFO. The CRLF
// line ends let the edit tests compare content byte for byte.
const char* const kSample =
    "; settings\r\n"
    "top=ignored\r\n"
    "[DL_PIC]\r\n"
    "download = \xD5\xE6 \r\n"  // "真" with blanks around it
    "fall=3\r\n"
    "; fall=1\r\n"
    "fall=2\r\n"
    "\r\n"
    "[PR_INFO]\r\n"
    "price=120\r\n"
    "[dl_pic]\r\n"
    "extra=second section of the same name\r\n";

// An empty expected Text means the lookup finds nothing; name becomes the instance's test name.
struct ReadCase {
  const char* name;
  const char* section;
  const char* key;
  Text expected;
};

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsTheFirstMatchingKeyOfTheFirstMatchingSection) {
  const IniFile file = IniFile::parse(kSample);
  EXPECT_EQ(file.value(GetParam().section, GetParam().key), GetParam().expected);
}

// FirstDuplicateKeyWins expects 3 because fall=3 comes before both the commented fall line and
// fall=2.
INSTANTIATE_TEST_SUITE_P(Cases, IniRead,
                         ::testing::Values(ReadCase{"BlanksAroundDropped", "DL_PIC", "download", "\xD5\xE6"},
                                           ReadCase{"NamesIgnoreCase", "dl_pic", "DOWNLOAD", "\xD5\xE6"},
                                           ReadCase{"FirstDuplicateKeyWins", "DL_PIC", "fall", "3"},
                                           ReadCase{"OtherSection", "PR_INFO", "price", "120"},
                                           ReadCase{"KeyOfAnotherSection", "PR_INFO", "fall", ""},
                                           ReadCase{"AbsentSection", "SAVE", "type", ""},
                                           ReadCase{"LineBeforeAnySection", "", "top", ""},
                                           ReadCase{"CommentIsNoKey", "DL_PIC", "; fall", ""},
                                           // Only the first of two same-named sections is searched.
                                           ReadCase{"SecondSectionOfSameName", "DL_PIC", "extra", ""}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

// The header has to end at the final ']' and not at the trail byte 0x5D, or the section name would
// be cut after its first byte.
TEST(IniFile, ReadsLineFeedOnlyFilesAndGbkNames) {
  // "\xB0\x5D" is a double-byte character whose trail byte is ']'.
  const IniFile file = IniFile::parse("[\xB0\x5D\xB1\xA6]\n\xB1\xA6=" + gbk("值") + "\n");
  EXPECT_EQ(file.value("\xB0\x5D\xB1\xA6", "\xB1\xA6"), gbk("值"));
}

// Names match without case, yet the key is rewritten as given, FALL; only the first fall line
// changes, and the comment, fall=2 and the second dl_pic section stay as they were.
TEST(IniFile, ReplacingAKeyKeepsEveryOtherLine) {
  IniFile file = IniFile::parse(kSample);
  ASSERT_TRUE(file.setValue("dl_pic", "FALL", "1"));
  const std::string expected = std::string(kSample).replace(std::string(kSample).find("fall=3"), 6, "FALL=1");
  EXPECT_EQ(file.content(), expected);
}

// In [A] the new key lands after x=1 and above the blank line that parts the sections.
TEST(IniFile, NewKeyGoesToTheEndOfItsSectionBeforeBlankLines) {
  IniFile file = IniFile::parse("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
  ASSERT_TRUE(file.setValue("a", "z", "3"));
  ASSERT_TRUE(file.setValue("B", "w", "4"));
  EXPECT_EQ(file.content(), "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\nw=4\r\n");
}

// The LF and the missing final line end come back as CRLF on every line; an empty value still
// makes a key that hasKey finds.
TEST(IniFile, NewSectionGoesToTheEndAndLineEndsBecomeCrLf) {
  IniFile file = IniFile::parse("[A]\nx=1");
  ASSERT_TRUE(file.setValue("SAVE", "type", "5"));
  EXPECT_EQ(file.content(), "[A]\r\nx=1\r\n[SAVE]\r\ntype=5\r\n");

  IniFile empty;
  ASSERT_TRUE(empty.setValue("S", "k", ""));
  EXPECT_EQ(empty.content(), "[S]\r\nk=\r\n");
  EXPECT_TRUE(empty.hasKey("s", "K"));
}

// Each refused call returns false and leaves content unchanged: CRLF in a value would plant a
// second [S], '=' or ']' would split the line elsewhere, and a leading ';' would make a comment.
TEST(IniFile, RefusesNamesAndValuesThatWouldBreakTheLines) {
  IniFile file = IniFile::parse("[S]\r\nk=1\r\n");
  const Text before = file.content();
  EXPECT_FALSE(file.setValue("S", "k", "x\r\n[S]\r\nk=planted"));
  EXPECT_FALSE(file.setValue("S", "a=b", "1"));
  EXPECT_FALSE(file.setValue("S]x", "k", "1"));
  EXPECT_FALSE(file.setValue("S", "", "1"));
  EXPECT_FALSE(file.setValue("", "k", "1"));
  EXPECT_FALSE(file.setValue("S", ";k", "1"));
  // "[S\xB0]" would read as "[S" and the double-byte character "\xB0]": no header at all.
  EXPECT_FALSE(file.setValue("S\xB0", "k", "1"));
  EXPECT_EQ(file.content(), before);
  // A ']' trail byte inside a section name is no closing bracket.
  EXPECT_TRUE(file.setValue("\xB0\x5D", "k", "1"));
  EXPECT_EQ(IniFile::parse(file.content()).value("\xB0\x5D", "k"), "1");
}

class IniFileOnDisk : public ::testing::Test {
 protected:
  Text in(const Text& name) const { return joinPath(m_folder.path(), name); }

  testing::ScratchFolder m_folder{"mirabex-ini"};
};

// The trailing blank of the stored value reaches the disk, as the raw bytes show, yet readIniValue
// trims it. The lower-case section name in the third write replaces key 1 in place, and the last
// check finds the file under its UTF-8 name.
TEST_F(IniFileOnDisk, ChineseValuesRoundTripThroughAGbkPath) {
  const Text path = in(gbk("配置.ini"));
  ASSERT_TRUE(writeIniValue(path, "REPLACE", "1", gbk("包邮")));
  ASSERT_TRUE(writeIniValue(path, "REPLACE", "to1", gbk("不包邮 ")));
  ASSERT_TRUE(writeIniValue(path, "replace", "1", gbk("特价")));
  EXPECT_EQ(readIniValue(path, "REPLACE", "1"), gbk("特价"));
  EXPECT_EQ(readIniValue(path, "REPLACE", "to1"), gbk("不包邮"));

  Bytes raw;
  ASSERT_TRUE(readWholeFile(path, raw));
  EXPECT_EQ(raw, "[REPLACE]\r\n1=" + gbk("特价") + "\r\nto1=" + gbk("不包邮 ") + "\r\n");
  EXPECT_TRUE(std::filesystem::exists(m_folder.fsPath() / "配置.ini"));
}

TEST_F(IniFileOnDisk, MissingFileReadsEmptyAndMissingFolderIsNotCreated) {
  EXPECT_EQ(readIniValue(in("absent.ini"), "S", "k"), "");
  EXPECT_FALSE(writeIniValue(in("sub/a.ini"), "S", "k", "v"));
  EXPECT_FALSE(std::filesystem::exists(m_folder.fsPath() / "sub"));
}

TEST_F(IniFileOnDisk, FailedWriteLeavesTheFileAsItWas) {
  const Text path = in("a.ini");
  ASSERT_TRUE(writeIniValue(path, "S", "k", "1"));
  // failingFileWriter makes the write fail, and the file must still hold the old value.
  EXPECT_FALSE(writeIniValue(path, "S", "k", "2", failingFileWriter()));
  EXPECT_EQ(readIniValue(path, "S", "k"), "1");
}

TEST_F(IniFileOnDisk, UnreadableFileIsNeverReplaced) {
  const Text path = in("a.ini");
  ASSERT_TRUE(writeIniValue(path, "S", "keep", "1"));
  std::filesystem::permissions(fileSystemPath(path), std::filesystem::perms::none);
  if (access(fileSystemPath(path).c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights that read any file";
  // Writing has to fail when the existing content cannot be read, since writing the new key alone
  // would lose keep=1; the rights are then restored so keep can be read back.
  EXPECT_FALSE(writeIniValue(path, "S", "k", "2"));
  std::filesystem::permissions(fileSystemPath(path), std::filesystem::perms::owner_all);
  EXPECT_EQ(readIniValue(path, "S", "keep"), "1");
}

}  // namespace
}  // namespace mirabex
