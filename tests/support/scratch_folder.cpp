/*
 * Gives each object a fresh temporary folder named prefix-pid-counter, so objects and processes
 * don't collide, and removes it with its contents on destruction.
 */
#include "support/scratch_folder.h"

#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>

#include "toolkit/gbk_codec.h"

namespace mirabex::testing {

ScratchFolder::ScratchFolder(std::string_view prefix) {
  static std::atomic<int> sequence{0};
  m_fsPath = std::filesystem::temp_directory_path() /
             (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++sequence));
  std::error_code error;
  // Any leftover folder of the same name is removed first, and its errors are ignored.
  std::filesystem::remove_all(m_fsPath, error);
  std::filesystem::create_directories(m_fsPath);
  m_path = utf8ToGbk(m_fsPath.string());
}

ScratchFolder::~ScratchFolder() {
  std::error_code error;
  std::filesystem::remove_all(m_fsPath, error);
}

}  // namespace mirabex::testing
