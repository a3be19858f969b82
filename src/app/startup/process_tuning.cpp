/*
 * Gives freed heap pages back to the system and pins every thread listed in /proc/self/task to
 * processor 0.
 */
#include "app/startup/process_tuning.h"

#include <dirent.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>

namespace mirabex::app {

void trimWorkingSet() { malloc_trim(0); }

int pinProcessToFirstProcessor() {
  cpu_set_t first;
  CPU_ZERO(&first);
  CPU_SET(0, &first);
  int pinned = 0;
  // sched_setaffinity acts on one thread only, so walk the process's task list.
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* task = readdir(tasks)) {
      // "." and ".." parse to 0 and are skipped by `thread > 0`.
      const pid_t thread = static_cast<pid_t>(std::strtol(task->d_name, nullptr, 10));
      if (thread > 0 && sched_setaffinity(thread, sizeof first, &first) == 0) ++pinned;
    }
    closedir(tasks);
  }
  // When /proc cannot be read or no thread could be pinned, only the calling thread is pinned,
  // counted as 1.
  if (pinned == 0 && sched_setaffinity(0, sizeof first, &first) == 0) pinned = 1;
  return pinned;
}

}  // namespace mirabex::app
