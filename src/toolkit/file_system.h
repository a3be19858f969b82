#pragma once

#include <filesystem>
#include <string_view>

#include "toolkit/gbk_text.h"

namespace mirabex {

// Paths inside the engine are GBK text; this is the one place where they meet the
// file system, whose names are UTF-8 here.
std::filesystem::path fileSystemPath(const Text& gbkPath);

// `folder` + "/" + `name`; no doubled separator when `folder` already ends with one,
// and `name` alone when `folder` is empty.
Text joinPath(const Text& folder, const Text& name);

bool fileExists(const Text& path);
// Makes a write past the process's file-size limit fail (EFBIG) like any other failed write, so
// that it takes the caller's failure path, instead of the signal ending the process half-way
// through a file. Called once at program start.
void ignoreFileSizeLimitSignal();
bool folderExists(const Text& path);
// True when a new file can be made in `folder`: tried with a scratch file that is removed at
// once, since permissions alone do not tell about read-only mounts or a folder that is a file.
bool canCreateFilesIn(const Text& folder);
// Reads the whole file; false (and `out` emptied) when it cannot be opened or read.
bool readWholeFile(const Text& path, Bytes& out);

// Everything that changes the file system goes through a writer, so that tests can
// make writes fail where the engine has to report them.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // Creates or replaces the file as a whole; the folder must exist. True only when every byte
  // was written; on false an earlier file at `path` must still be there unchanged.
  virtual bool writeWholeFile(const Text& path, std::string_view bytes) const = 0;
  // The same for a file that can be made again (a downloaded picture): replaced whole, but not
  // forced to the disk, which would cost milliseconds per picture for no protection of value;
  // a new one may be written under its own name directly.
  virtual bool writeReplaceableFile(const Text& path, std::string_view bytes) const {
    return writeWholeFile(path, bytes);
  }
  // The same for a file that holds a secret: readable and writable by its owner only from the
  // moment it is made, whatever mode an earlier file had. Writers that touch no disk of others'
  // may leave it to writeWholeFile.
  virtual bool writePrivateFile(const Text& path, std::string_view bytes) const {
    return writeWholeFile(path, bytes);
  }
  // Creates the folder and any missing parents; true when it exists afterwards.
  virtual bool createFolder(const Text& path) const = 0;
};

// The real file system. A file is replaced, never truncated in place: the bytes go to a
// temporary name in the same folder, reach the disk (fsync), and only then is the temporary
// renamed over the target. A failure at any step leaves the old file as it was and removes
// the temporary. `failAt` makes one step fail, so that tests can see what a full disk or an
// I/O error leaves behind.
class DiskFileWriter : public FileWriter {
 public:
  enum class Step { None, Write, Flush, Rename };
  explicit DiskFileWriter(Step failAt = Step::None) : m_failAt(failAt) {}
  bool writeWholeFile(const Text& path, std::string_view bytes) const override;
  bool writeReplaceableFile(const Text& path, std::string_view bytes) const override;
  bool writePrivateFile(const Text& path, std::string_view bytes) const override;
  bool createFolder(const Text& path) const override;

 private:
  enum class Access { AsBefore, OwnerOnly };
  bool replaceFile(const Text& path, std::string_view bytes, bool syncToDisk,
                   Access access = Access::AsBefore) const;
  Step m_failAt;
};

// The real file system; one process-wide instance.
const FileWriter& defaultFileWriter();
// Fails every write and every folder creation, touching nothing.
const FileWriter& failingFileWriter();

// Shorthands for defaultFileWriter().
bool writeWholeFile(const Text& path, std::string_view bytes);
// Writes every byte to an open descriptor, going on after interrupted or partial writes.
bool writeAllToDescriptor(int fd, std::string_view bytes);
bool createFolder(const Text& path);

}  // namespace mirabex
