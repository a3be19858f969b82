/*
 * Works out why a file cannot be written or a folder cannot be made by looking at what is on disk
 * now. Each check walks from the path up to its nearest existing part and tests that part's type
 * and write permission with access(). When nothing explains the failure, the default WriteFailure,
 * Unknown, comes back.
 */
#include "toolkit/write_failure.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "toolkit/file_system.h"
#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;

// The nearest part of the path that exists: a file there is why nothing below it can be made.
fs::path nearestExisting(fs::path path) {
  std::error_code error;
  // An error reads as "missing", so the walk climbs past it. For "/a/b/c" with only "/a" present,
  // the result is "/a".
  while (!fs::exists(path, error)) {
    const fs::path parent = path.parent_path();
    if (parent.empty() || parent == path) break;
    path = parent;
  }
  return path;
}

bool writable(const fs::path& path) { return ::access(path.c_str(), W_OK) == 0; }

WriteFailure blockedByFile(const fs::path& file) {
  return {WriteFailureKind::BlockedByFile, utf8ToGbk(file.filename().string())};
}

}  // namespace

WriteFailure whyFileCannotBeWritten(const Text& path) {
  std::error_code error;
  // Made absolute so a bare name's parent is the working folder, not an empty path.
  const fs::path file = fs::absolute(fileSystemPath(path), error);
  if (fs::is_directory(file, error)) return {WriteFailureKind::IsFolder, {}};
  const fs::path folder = file.parent_path();
  if (!fs::is_directory(folder, error)) {
    const fs::path existing = nearestExisting(folder);
    if (fs::is_regular_file(existing, error)) return blockedByFile(existing);
    return {WriteFailureKind::FolderMissing, {}};
  }
  // The file's own permission is checked before its folder's, so a read-only file is reported even
  // in a writable folder.
  if (fs::exists(file, error) && !writable(file)) return {WriteFailureKind::ReadOnlyFile, {}};
  if (!writable(folder)) return {WriteFailureKind::FolderNotWritable, {}};
  return {};
}

WriteFailure whyFolderCannotBeMade(const Text& path) {
  std::error_code error;
  const fs::path existing = nearestExisting(fs::absolute(fileSystemPath(path), error));
  if (fs::is_regular_file(existing, error)) return blockedByFile(existing);
  // The walk can stop at a path that does not exist, so existence is checked before writability.
  if (fs::exists(existing, error) && !writable(existing)) return {WriteFailureKind::FolderNotWritable, {}};
  return {};
}

}  // namespace mirabex
