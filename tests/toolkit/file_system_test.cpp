#include "toolkit/file_system.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"

namespace mirabex {
namespace {

// A fresh folder per test, removed afterwards.
class FileSystemTest : public ::testing::Test {
 protected:
  Text in(const Text& name) const { return joinPath(m_folder.path(), name); }

  testing::ScratchFolder m_folder{"mirabex-fs"};
};

// "宝贝.txt" in GBK; on disk its name must be the UTF-8 spelling.
constexpr const char* kGbkName = "\xB1\xA6\xB1\xB4.txt";

TEST(JoinPath, OneSeparatorBetweenFolderAndName) {
  EXPECT_EQ(joinPath("out", "a.csv"), "out/a.csv");
  EXPECT_EQ(joinPath("out/", "a.csv"), "out/a.csv");
  EXPECT_EQ(joinPath("", "a.csv"), "a.csv");
}

TEST_F(FileSystemTest, GbkNamesBecomeUtf8OnDisk) {
  const std::string bytes("\x00\xFF\r\n\x1A", 5);
  ASSERT_TRUE(writeWholeFile(in(kGbkName), bytes));
  EXPECT_TRUE(std::filesystem::is_regular_file(m_folder.fsPath() / "宝贝.txt"));
  EXPECT_TRUE(fileExists(in(kGbkName)));

  Bytes read;
  ASSERT_TRUE(readWholeFile(in(kGbkName), read));
  EXPECT_EQ(read, bytes);
}

TEST_F(FileSystemTest, WriteReplacesTheWholeFile) {
  ASSERT_TRUE(writeWholeFile(in("a.txt"), "a long first content"));
  ASSERT_TRUE(writeWholeFile(in("a.txt"), "short"));
  Bytes read;
  ASSERT_TRUE(readWholeFile(in("a.txt"), read));
  EXPECT_EQ(read, "short");
  ASSERT_TRUE(writeWholeFile(in("a.txt"), ""));
  ASSERT_TRUE(readWholeFile(in("a.txt"), read));
  EXPECT_EQ(read, "");
}

// In a child process, which alone gets the limit: 0 when both ways of writing a file longer than
// the limit failed as results and left nothing behind.
[[noreturn]] void writeUnderAFileSizeLimit(const Text& folder) {
  ignoreFileSizeLimitSignal();
  const rlimit limit{64 * 1024, 64 * 1024};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const std::string big(1024 * 1024, 'x');
  const bool replaced = writeWholeFile(joinPath(folder, "items.csv"), big);
  const bool written = defaultFileWriter().writeReplaceableFile(joinPath(folder, "a.tbi"), big);
  const bool empty = std::filesystem::is_empty(std::filesystem::path(folder));
  ::_exit(!replaced && !written && empty ? 0 : 1);
}

// Under a file-size limit a long write must fail as a result and clean up after itself, not end
// the program with SIGXFSZ and leave a partial temporary behind.
TEST_F(FileSystemTest, AWritePastTheFileSizeLimitFailsAndLeavesNothing) {
  EXPECT_EXIT(writeUnderAFileSizeLimit(m_folder.path()), ::testing::ExitedWithCode(0), "");
}

TEST_F(FileSystemTest, FailuresAreResults) {
  EXPECT_FALSE(writeWholeFile(in("missing/a.txt"), "x"));
  EXPECT_FALSE(std::filesystem::exists(m_folder.fsPath() / "missing"));

  Bytes read = "stale";
  EXPECT_FALSE(readWholeFile(in("absent.txt"), read));
  EXPECT_EQ(read, "");
  EXPECT_FALSE(readWholeFile(m_folder.path(), read));  // a folder is not a file
  EXPECT_FALSE(fileExists(m_folder.path()));
  EXPECT_FALSE(fileExists(in("absent.txt")));
}

TEST_F(FileSystemTest, CreateFolderMakesParentsAndAcceptsAnExistingOne) {
  const Text nested = in("a/\xB1\xA6/c");
  ASSERT_TRUE(createFolder(nested));
  EXPECT_TRUE(std::filesystem::is_directory(fileSystemPath(nested)));
  EXPECT_TRUE(createFolder(nested));

  ASSERT_TRUE(writeWholeFile(in("plain"), "x"));
  EXPECT_FALSE(createFolder(in("plain")));
  EXPECT_FALSE(createFolder(""));
}

// What the folder holds, by name, so that a temporary left behind shows.
std::vector<std::string> namesIn(const Text& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(fileSystemPath(folder))) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class InterruptedWriteTest : public FileSystemTest, public ::testing::WithParamInterface<DiskFileWriter::Step> {};

TEST_P(InterruptedWriteTest, KeepsTheOldFileAndLeavesNoTemporary) {
  ASSERT_TRUE(writeWholeFile(in("a.csv"), "old rows"));
  const DiskFileWriter writer(GetParam());
  EXPECT_FALSE(writer.writeWholeFile(in("a.csv"), "new rows, many more of them"));
  Bytes read;
  ASSERT_TRUE(readWholeFile(in("a.csv"), read));
  EXPECT_EQ(read, "old rows");
  EXPECT_EQ(namesIn(m_folder.path()), std::vector<std::string>{"a.csv"});

  // Nothing was there before: nothing is there after.
  EXPECT_FALSE(writer.writeWholeFile(in("b.csv"), "rows"));
  EXPECT_EQ(namesIn(m_folder.path()), std::vector<std::string>{"a.csv"});
}

// A picture is written in place when its name is new; a failure must still leave nothing behind,
// and an earlier picture of the same name stays whole.
TEST_P(InterruptedWriteTest, KeepsTheOldPictureAndLeavesNoPartOfANewOne) {
  const DiskFileWriter writer(GetParam());
  EXPECT_FALSE(writer.writeReplaceableFile(in("new.jpg"), "picture bytes"));
  EXPECT_TRUE(namesIn(m_folder.path()).empty());

  ASSERT_TRUE(DiskFileWriter().writeReplaceableFile(in("old.jpg"), "old picture"));
  EXPECT_FALSE(writer.writeReplaceableFile(in("old.jpg"), "new picture, larger"));
  Bytes read;
  ASSERT_TRUE(readWholeFile(in("old.jpg"), read));
  EXPECT_EQ(read, "old picture");
  EXPECT_EQ(namesIn(m_folder.path()), std::vector<std::string>{"old.jpg"});
}

INSTANTIATE_TEST_SUITE_P(Steps, InterruptedWriteTest,
                         ::testing::Values(DiskFileWriter::Step::Write, DiskFileWriter::Step::Flush,
                                           DiskFileWriter::Step::Rename));

TEST_F(FileSystemTest, ReplacementKeepsModeAndLinks) {
  ASSERT_TRUE(writeWholeFile(in("a.ini"), "old"));
  ASSERT_EQ(::chmod(fileSystemPath(in("a.ini")).c_str(), 0640), 0);
  std::filesystem::create_symlink("a.ini", fileSystemPath(in("link.ini")));

  ASSERT_TRUE(writeWholeFile(in("link.ini"), "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(fileSystemPath(in("link.ini"))));
  Bytes read;
  ASSERT_TRUE(readWholeFile(in("a.ini"), read));
  EXPECT_EQ(read, "new");
  struct stat info {};
  ASSERT_EQ(::stat(fileSystemPath(in("a.ini")).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// With no umask to narrow it, the file's mode is the one its temporary was opened with: a secret
// must never have been readable by others, whether it is new or replaces a readable file.
TEST_F(FileSystemTest, APrivateFileIsOwnerOnlyFromTheStart) {
  ASSERT_TRUE(writeWholeFile(in("shared.xml"), "old"));
  ASSERT_EQ(::chmod(fileSystemPath(in("shared.xml")).c_str(), 0644), 0);
  const ::mode_t umaskBefore = ::umask(0);
  const bool wroteNew = defaultFileWriter().writePrivateFile(in("new.xml"), "secret");
  const bool replaced = defaultFileWriter().writePrivateFile(in("shared.xml"), "secret");
  ::umask(umaskBefore);
  ASSERT_TRUE(wroteNew);
  ASSERT_TRUE(replaced);
  for (const char* name : {"new.xml", "shared.xml"}) {
    struct stat info {};
    ASSERT_EQ(::stat(fileSystemPath(in(name)).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
  }
  EXPECT_EQ(namesIn(m_folder.path()).size(), 2u);
}

TEST_F(FileSystemTest, AFolderIsNotReplacedByAFile) {
  ASSERT_TRUE(createFolder(in("out.csv")));
  EXPECT_FALSE(writeWholeFile(in("out.csv"), "x"));
  EXPECT_TRUE(std::filesystem::is_directory(fileSystemPath(in("out.csv"))));
  EXPECT_EQ(namesIn(m_folder.path()), std::vector<std::string>{"out.csv"});
}

TEST_F(FileSystemTest, CanCreateFilesInTellsFoldersFromTheRest) {
  ASSERT_TRUE(writeWholeFile(in("plain"), "x"));
  EXPECT_TRUE(canCreateFilesIn(m_folder.path()));
  EXPECT_FALSE(canCreateFilesIn(in("plain")));
  EXPECT_FALSE(canCreateFilesIn(in("missing")));
  EXPECT_EQ(namesIn(m_folder.path()), std::vector<std::string>{"plain"});
  EXPECT_TRUE(folderExists(m_folder.path()));
  EXPECT_FALSE(folderExists(in("plain")));
}

TEST_F(FileSystemTest, FailingWriterTouchesNothing) {
  const FileWriter& writer = failingFileWriter();
  EXPECT_FALSE(writer.writeWholeFile(in("a.txt"), "x"));
  EXPECT_FALSE(writer.createFolder(in("sub")));
  EXPECT_TRUE(std::filesystem::is_empty(m_folder.fsPath()));
}

}  // namespace
}  // namespace mirabex
