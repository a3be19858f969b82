#include "toolkit/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <system_error>

#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;

// A name no other writer in this process or another one uses; it starts with a dot so that a
// temporary left by a crash does not look like one of the program's files.
fs::path temporaryBeside(const fs::path& target) {
  static std::atomic<unsigned long long> sequence{0};
  std::string name(1, '.');
  name.append(std::to_string(::getpid())).append("-").append(std::to_string(++sequence)).append(".mirabex-tmp");
  return target.parent_path() / name;
}


// The rename itself lives in the folder's entry; without this a power cut could still bring back
// the old name.
void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

class FailingFileWriter : public FileWriter {
 public:
  bool writeWholeFile(const Text&, std::string_view) const override { return false; }
  bool createFolder(const Text&) const override { return false; }
};

}  // namespace

bool writeAllToDescriptor(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool DiskFileWriter::writeWholeFile(const Text& path, std::string_view bytes) const {
  return replaceFile(path, bytes, true);
}

bool DiskFileWriter::writePrivateFile(const Text& path, std::string_view bytes) const {
  return replaceFile(path, bytes, true, Access::OwnerOnly);
}

bool DiskFileWriter::writeReplaceableFile(const Text& path, std::string_view bytes) const {
  if (path.empty()) return false;
  // A new file is written under its own name at once: no one else can hold a name that did not
  // exist, and a failed write removes what it made. Without a forced flush, a temporary and a
  // rename would guard against nothing more, at two more look-ups in a folder of thousands of
  // pictures. A name already taken is replaced whole, as every other file.
  const fs::path target = fileSystemPath(path);
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST && replaceFile(path, bytes, false);
  bool ok = false;
  if (m_failAt == Step::Write) {
    writeAllToDescriptor(fd, bytes.substr(0, bytes.size() / 2));
  } else {
    ok = writeAllToDescriptor(fd, bytes);
  }
  ok = ::close(fd) == 0 && ok && m_failAt != Step::Flush && m_failAt != Step::Rename;
  if (!ok) ::unlink(target.c_str());
  return ok;
}

bool DiskFileWriter::replaceFile(const Text& path, std::string_view bytes, bool syncToDisk, Access access) const {
  if (path.empty()) return false;
  fs::path target = fileSystemPath(path);
  // One look at the old file serves both checks below: most targets are new files.
  struct stat old {};
  bool oldFound = ::lstat(target.c_str(), &old) == 0;
  // Replacing a link would cut it off from the file it points at.
  if (oldFound && S_ISLNK(old.st_mode)) {
    std::error_code error;
    const fs::path resolved = fs::canonical(target, error);
    if (!error) target = resolved;
    oldFound = ::stat(target.c_str(), &old) == 0;
  }
  const fs::path temporary = temporaryBeside(target);
  // A secret is never readable by others, not even as a temporary for a moment.
  const bool ownerOnly = access == Access::OwnerOnly;
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
  if (fd < 0) return false;
  // The replacement keeps the permissions the user gave the old file.
  if (!ownerOnly && oldFound && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);

  bool ok = false;
  if (m_failAt == Step::Write) {
    writeAllToDescriptor(fd, bytes.substr(0, bytes.size() / 2));  // as a disk that fills up half-way
  } else {
    ok = writeAllToDescriptor(fd, bytes);
  }
  // A full disk often shows only at the flush, so its result counts like the write's.
  ok = ok && m_failAt != Step::Flush && (!syncToDisk || ::fsync(fd) == 0);
  ok = ::close(fd) == 0 && ok;
  ok = ok && m_failAt != Step::Rename && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  if (syncToDisk) syncFolder(target.parent_path());
  return true;
}

bool DiskFileWriter::createFolder(const Text& path) const {
  if (path.empty()) return false;
  std::error_code error;
  const fs::path folder = fileSystemPath(path);
  // One call for the usual case: a new folder whose parent is there.
  if (::mkdir(folder.c_str(), 0777) == 0) return true;
  if (errno != EEXIST) fs::create_directories(folder, error);
  return fs::is_directory(folder, error);
}

std::filesystem::path fileSystemPath(const Text& gbkPath) { return std::filesystem::path(gbkToUtf8(gbkPath)); }

Text joinPath(const Text& folder, const Text& name) {
  if (folder.empty()) return name;
  // '/' is below every GBK trail byte, so testing the last byte cannot split a character.
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

void ignoreFileSizeLimitSignal() { std::signal(SIGXFSZ, SIG_IGN); }

bool fileExists(const Text& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(fileSystemPath(path), error);
}

bool folderExists(const Text& path) {
  std::error_code error;
  return !path.empty() && fs::is_directory(fileSystemPath(path), error);
}

bool canCreateFilesIn(const Text& folder) {
  const fs::path probe = temporaryBeside(fileSystemPath(folder.empty() ? Text(".") : folder) / "probe");
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

bool readWholeFile(const Text& path, Bytes& out) {
  out.clear();
  std::FILE* file = std::fopen(fileSystemPath(path).c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[64 * 1024];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) out.clear();
  return !failed;
}

const FileWriter& defaultFileWriter() {
  static const DiskFileWriter writer;
  return writer;
}

const FileWriter& failingFileWriter() {
  static const FailingFileWriter writer;
  return writer;
}

bool writeWholeFile(const Text& path, std::string_view bytes) {
  return defaultFileWriter().writeWholeFile(path, bytes);
}

bool createFolder(const Text& path) { return defaultFileWriter().createFolder(path); }

}  // namespace mirabex
