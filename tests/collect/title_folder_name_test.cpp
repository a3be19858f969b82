/*
 * Checks titleFolderName against a table of titles and the folder names expected from them, each
 * case passing "20000000001" as the item id to fall back on; one more test gives an empty id.
 */
#include "collect/title_folder_name.h"

#include <gtest/gtest.h>

#include <string>

#include "support/run_fixture.h"

namespace mirabex {
namespace {

using testing::gbk;

// Builds the long titles of the cut cases: 200 copies of a two-byte GBK character make 400 bytes,
// and 50 copies make the expected 100.
Text repeated(const Text& piece, int times) {
  Text text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

struct FolderCase {
  const char* name;
  Text title;
  Text folder;
};

class TitleFolderNameTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(TitleFolderNameTest, CopiesToWindowsAsItIs) {
  EXPECT_EQ(titleFolderName(GetParam().title, "20000000001"), GetParam().folder);
}

// CutNeverSplitsACharacter: "a" plus 49 two-byte characters is 99 bytes, and a 50th would make
// 101, so the expected name stops at 99. The case name becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Titles, TitleFolderNameTest,
    ::testing::Values(
        FolderCase{"SlashesAndDots", "a/b\\c.d", "abcd"},
        FolderCase{"ChineseWithDot", gbk("韩版.连衣裙"), gbk("韩版连衣裙")},
        // GBK characters whose second byte is '\' or '|' stay whole.
        FolderCase{"TrailBytesLikeSeparators", "\x95\x5C/\x95\x5C\x81\x7C", "\x95\x5C\x95\x5C\x81\x7C"},
        FolderCase{"WindowsForbidden", gbk("连衣裙:*?\"<>|款"), gbk("连衣裙款")},
        FolderCase{"HashAndPercent", "100% #1", "100 1"},
        FolderCase{"ControlBytes",
                   "a\tb\r\nc\x01\x7F"
                   "d",
                   "abcd"},
        FolderCase{"TrailingDotsAndBlanks", gbk("连衣裙 . . "), gbk("连衣裙")},
        FolderCase{"LongTitleCutTo100Bytes", repeated(gbk("裙"), 200), repeated(gbk("裙"), 50)},
        FolderCase{"CutNeverSplitsACharacter", "a" + repeated(gbk("裙"), 60), "a" + repeated(gbk("裙"), 49)},
        FolderCase{"CutThatEndsInABlank", repeated("a", 99) + " b", repeated("a", 99)},
        FolderCase{"RefusedBytesDoNotCountTowardsTheCut", repeated("/", 300) + "ok", "ok"},
        FolderCase{"NotGbkBecomesNothing", "ab\x81", "ab"},
        FolderCase{"NothingLeftGivesTheItemId", "./\\ ...", "20000000001"},
        FolderCase{"EmptyTitleGivesTheItemId", "", "20000000001"}, FolderCase{"DeviceName", "con", "con_"},
        FolderCase{"DeviceNameAfterCleanUp", "LPT1.", "LPT1_"}),
    [](const ::testing::TestParamInfo<FolderCase>& caseInfo) { return std::string(caseInfo.param.name); });

// With no id to fall back on, a title that cleans up to nothing becomes "item".
TEST(TitleFolderName, WithoutIdFallsBackToAFixedName) { EXPECT_EQ(titleFolderName("...", ""), "item"); }

}  // namespace
}  // namespace mirabex
