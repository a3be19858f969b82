#pragma once

#include <gtest/gtest.h>

#include "support/scratch_folder.h"
#include "toolkit/file_system.h"

namespace mirabex {

// A fresh run directory per test, removed afterwards.
class TempFolderTest : public ::testing::Test {
 protected:
  void writeOptionsFile(const Text& name, const Text& content) const {
    ASSERT_TRUE(createFolder(m_optionsFolder));
    ASSERT_TRUE(writeWholeFile(joinPath(m_optionsFolder, name), content));
  }

  testing::ScratchFolder m_runFolder{"mirabex-settings"};
  const Text m_optionsFolder = joinPath(m_runFolder.path(), "options");  // not created until a test asks for it
};

}  // namespace mirabex
