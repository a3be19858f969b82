#pragma once

#include <filesystem>
#include <string_view>

#include "toolkit/gbk_text.h"

namespace mirabex::testing {

// A fresh folder under the system's temporary folder, removed with everything in it. Its path
// is ASCII, so it is valid GBK text as it stands.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view prefix = "mirabex-test");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const Text& path() const { return m_path; }  // GBK, absolute, no trailing separator
  const std::filesystem::path& fsPath() const { return m_fsPath; }

 private:
  std::filesystem::path m_fsPath;
  Text m_path;
};

}  // namespace mirabex::testing
