/*
 * Implements FileLock with flock on a file opened afresh for each attempt. acquire creates or
 * opens the file, locks it, checks the locked file is still the one at the path, then writes its
 * own process id into it; a refused non-blocking attempt reads the holder's id back instead.
 * release can unlink the file before closing, which is what makes the path check necessary. Moves
 * hand the descriptor over and leave -1 behind, so only one object ever closes it.
 */
#include "toolkit/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "toolkit/file_system.h"

namespace mirabex {
namespace {

long readProcessId(int fd) {
  char buffer[32] = {};
  // At most 31 bytes, so the zeroed buffer stays terminated; strtol stops at the newline acquire
  // writes, and an empty file gives 0.
  const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
  if (got <= 0) return 0;
  return std::strtol(buffer, nullptr, 10);
}

// The file at `path` is still the one locked: a holder that released with removeFile may have
// unlinked it after we opened it, and a lock on a removed file excludes nobody.
bool stillAtPath(int fd, const std::filesystem::path& path) {
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

FileLock::~FileLock() { release(); }

FileLock::FileLock(FileLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_path(std::move(other.m_path)),
      m_holderProcess(other.m_holderProcess),
      m_heldElsewhere(other.m_heldElsewhere) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
    m_holderProcess = other.m_holderProcess;
    m_heldElsewhere = other.m_heldElsewhere;
  }
  return *this;
}

bool FileLock::acquire(const Text& path, Wait wait) {
  release();
  // Cleared so values from an earlier refused attempt do not outlive this call.
  m_holderProcess = 0;
  m_heldElsewhere = false;
  const std::filesystem::path target = fileSystemPath(path);
  // Each retry follows a file that was unlinked after we opened it; 100 attempts bound the loop.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // O_CLOEXEC keeps a child process from inheriting the descriptor, which would share the open
    // file and so keep the lock alive.
    const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX | (wait == Wait::No ? LOCK_NB : 0));
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      // Only EWOULDBLOCK means another holder; any other failure leaves heldElsewhere false.
      if (errno == EWOULDBLOCK) {
        m_heldElsewhere = true;
        m_holderProcess = readProcessId(fd);
      }
      ::close(fd);
      return false;
    }
    if (!stillAtPath(fd, target)) {
      ::close(fd);
      continue;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Truncating first keeps a longer earlier id from leaving trailing digits; a failed write
    // still leaves the lock held, and readers then get 0.
    if (::ftruncate(fd, 0) == 0) {
      [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    m_fd = fd;
    m_path = path;
    return true;
  }
  return false;
}

void FileLock::release(bool removeFile) {
  if (m_fd < 0) return;
  // Closing the descriptor is what releases the flock, so the unlink happens while the lock is
  // still held.
  if (removeFile) ::unlink(fileSystemPath(m_path).c_str());
  ::close(m_fd);
  m_fd = -1;
}

}  // namespace mirabex
