/*
 * Derives everything a run needs from one save path: its directory, its base name, the CSV path
 * with ".csv" added where needed, and the places a rescue CSV may go. checkSavePath works on the
 * path with ".csv" added and stops at the first problem. It refuses an empty base name, a path
 * that is a folder, a folder it cannot make, and a folder where no file can be created.
 */
#include "collect/save_path.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "collect/run_messages.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/text_helpers.h"

namespace mirabex {
namespace {

constexpr char kCsvExtension[] = ".csv";

}  // namespace

Text defaultSavePath(const Text& runDirectory, const Clock& clock) {
  return joinPath(runDirectory, "csv" + UnixTimeText(true, clock) + kCsvExtension);
}

SavePathParts splitSavePath(const Text& savePath) {
  SavePathParts parts;
  const std::size_t slash = findLastText(savePath, "/");
  const std::size_t nameStart = slash == kNotFound ? 0 : slash + 1;
  parts.directory = savePath.substr(0, nameStart);
  const Text fileName = savePath.substr(nameStart);
  // The name stops at the first dot: "a.b.csv" gives "a" and ".csv" gives an empty name; with no
  // dot, kNotFound is clamped to the name's length.
  parts.baseName = fileName.substr(0, std::min(findText(fileName, "."), fileName.size()));
  return parts;
}

bool needsCsvExtension(const Text& savePath, DotSearch where) {
  // Searching after the directory means "out.d/rows" still needs ".csv" for a run, while the
  // whole-path search takes it as it is.
  const std::size_t from = where == DotSearch::FileName ? splitSavePath(savePath).directory.size() : 0;
  return findText(std::string_view(savePath).substr(from), ".") == kNotFound;
}

Text withCsvExtension(const Text& savePath, DotSearch where) {
  return needsCsvExtension(savePath, where) ? savePath + kCsvExtension : savePath;
}

SavePathCheck checkSavePath(const Text& savePath, const FileWriter& files) {
  SavePathCheck check;
  check.path = withCsvExtension(savePath);
  const SavePathParts parts = splitSavePath(savePath);
  if (parts.baseName.empty()) {
    check.problem = savePathNameInvalidProblem(check.path);
    return check;
  }
  // Looked at before ".csv" is added too: "~/Desktop" would otherwise become "~/Desktop.csv" with
  // the seller's own folder as the picture folder.
  for (const Text& path : {savePath, check.path}) {
    if (folderExists(path)) {
      check.problem = savePathIsFolderProblem(path);
      return check;
    }
  }
  // A bare file name is checked against the working folder, but the problem texts name the
  // directory as given.
  const Text folder = parts.directory.empty() ? Text(".") : parts.directory;
  if (!folderExists(folder) && !files.createFolder(folder)) {
    check.problem = saveFolderNotMadeProblem(parts.directory);
    return check;
  }
  if (!canCreateFilesIn(folder)) {
    check.problem = saveFolderNotWritableProblem(parts.directory);
  }
  return check;
}

std::vector<Text> rescueCsvBases(const Text& savePath) {
  const SavePathParts parts = splitSavePath(savePath);
  std::vector<Text> bases;
  // Named after the picture folder, so that the rows are found beside the pictures they list.
  if (!parts.outputFolder().empty()) bases.push_back(parts.outputFolder());
  std::error_code error;
  // The error_code overload keeps a missing temporary folder from throwing; that base is then left
  // out.
  const std::filesystem::path temporaryFolder = std::filesystem::temp_directory_path(error);
  if (!error) {
    bases.push_back(
        joinPath(utf8ToGbk(temporaryFolder.string()), parts.baseName.empty() ? "mirabex" : parts.baseName));
  }
  return bases;
}

Text rescueCsvPath(const Text& base, const Text& stamp) {
  Text path = base + "-" + stamp + kCsvExtension;
  // Tries "-2" up to "-99" in turn, ending at the first name no file has.
  for (int n = 2; fileExists(path) && n < 100; ++n) {
    path = base + "-" + stamp + "-" + std::to_string(n) + kCsvExtension;
  }
  return path;
}

}  // namespace mirabex
