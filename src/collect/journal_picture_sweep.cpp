/*
 * Lists a picture folder's contents and removes what the run journal does not account for, deepest
 * entries first.
 */
#include "collect/journal_picture_sweep.h"

#include <filesystem>
#include <system_error>

#include "toolkit/file_system.h"
#include "toolkit/gbk_codec.h"

namespace mirabex {

namespace fs = std::filesystem;

std::set<Text> entriesBelow(const Text& folder) {
  std::set<Text> entries;
  std::error_code error;
  const fs::path root = fileSystemPath(folder);
  // The walk stops at the first error and returns what was gathered by then.
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const Text relative = utf8ToGbk(it->path().lexically_relative(root).generic_string());
    entries.insert(it->is_directory(error) ? relative + "/" : relative);
  }
  return entries;
}

void sweepPictureFolder(const Text& pictureFolder, const RunJournalState& journal, SweepKeeps keeps) {
  std::set<Text> named;
  if (keeps == SweepKeeps::CopiedRowsPictures) {
    for (const auto& [row, outcome] : journal.outcomes) {
      if (outcome.copied()) named.insert(outcome.pictures.begin(), outcome.pictures.end());
    }
  }
  // In the ordered set a folder "a/" sorts before "a/b.jpg", so going backwards reaches its
  // contents first.
  const std::set<Text> entries = entriesBelow(pictureFolder);
  // Deepest first, so that a folder is looked at after what it holds.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const Text& entry = *it;
    if (journal.existingFiles.count(entry) != 0 || named.count(entry) != 0) continue;
    const Text path = joinPath(pictureFolder, entry);
    std::error_code error;
    if (entry.back() == '/') {
      // Removing a folder that still holds anything fails and its error is ignored, so the folder
      // stays.
      fs::remove(fileSystemPath(path.substr(0, path.size() - 1)), error);  // only when empty
    } else {
      fs::remove(fileSystemPath(path), error);
    }
  }
}

}  // namespace mirabex
