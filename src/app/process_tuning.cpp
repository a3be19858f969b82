/*
 * Two process-wide tweaks: trimWorkingSet hands freed heap back to the system with malloc_trim(0),
 * and pinProcessToFirstProcessor binds every thread listed under /proc/self/task to CPU 0 and
 * returns how many were pinned.
 */
#include "app/process_tuning.h"

#include <malloc.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace mirabex::app {

void trimWorkingSet() { malloc_trim(0); }

int pinProcessToFirstProcessor() {
  cpu_set_t first;
  CPU_ZERO(&first);
  CPU_SET(0, &first);
  int pinned = 0;
  std::error_code error;
  // sched_setaffinity acts on one thread only, so walk the process's task list.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    // A name that is not a number parses as 0, and the thread > 0 test skips it.
    const pid_t thread = static_cast<pid_t>(std::strtol(task.path().filename().c_str(), nullptr, 10));
    if (thread > 0 && sched_setaffinity(thread, sizeof first, &first) == 0) ++pinned;
  }
  // When the task list gives no pinned thread, only the calling thread is tried, so the result is
  // then 1 or 0.
  if (pinned == 0 && sched_setaffinity(0, sizeof first, &first) == 0) pinned = 1;
  return pinned;
}

}  // namespace mirabex::app
