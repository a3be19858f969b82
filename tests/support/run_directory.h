#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_folder.h"
#include "toolkit/gbk_text.h"

namespace mirabex::testing {

// A program folder as a seller's machine has it: options/network.ini routes every connection to
// the shared sandbox (key pool included), options/options.ini holds the saved settings.
class RunDirectory {
 public:
  // None leaves options.ini out, as on a machine where the settings were never saved.
  enum class SavedOptions { Written, None };

  explicit RunDirectory(SavedOptions options = SavedOptions::Written);

  const std::filesystem::path& path() const { return m_folder.fsPath(); }
  const Text& gbkPath() const { return m_folder.path(); }
  std::filesystem::path optionsFolder() const { return path() / "options"; }

  // options.ini as the settings page saves it: description pictures on, policy 3, the given layout.
  void writeOptions(int layout = 5) const;
  // An item list file of these ids (title "宝贝<id>", price 1.00, the item page address).
  std::filesystem::path writeItemList(const std::vector<std::string>& itemIds,
                                      const std::string& name = "items.txt") const;

 private:
  ScratchFolder m_folder{"mirabex-run"};
};

}  // namespace mirabex::testing
