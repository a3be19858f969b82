#pragma once

#include "toolkit/gbk_text.h"

namespace mirabex {

// An exclusive advisory lock on a small file of its own, held until release or destruction. The
// holder writes its process id into the file, so that a refused caller can say who holds it. The
// lock is per open file, so two holders in one process exclude each other as two processes do.
class FileLock {
 public:
  enum class Wait { No, Yes };

  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Creates `path` when missing (its folder must exist). With Wait::No a lock held elsewhere
  // gives false at once; holderProcess() then names the holder (0 when it cannot be told).
  bool acquire(const Text& path, Wait wait);
  bool held() const { return m_fd >= 0; }
  // After a refused acquire: another holder has it (rather than the file not being usable at all).
  bool heldElsewhere() const { return m_heldElsewhere; }
  long holderProcess() const { return m_holderProcess; }
  // Lets go; with `removeFile` the file is unlinked first, while still held, so that a waiter
  // that opened the old file sees it went and starts over on a new one.
  void release(bool removeFile = false);

 private:
  int m_fd = -1;
  Text m_path;
  long m_holderProcess = 0;
  bool m_heldElsewhere = false;
};

}  // namespace mirabex
