// How many threads the process has now, for tests that check that nothing
// was left running.
#pragma once

#include <dirent.h>

namespace qxtest {

inline int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

}  // namespace qxtest
