/* SPDX-License-Identifier: MIT */
/* Preloaded into cutconv by its tests: every fsync fails as a dying disk's does. */
#include <errno.h>

int fsync(int fd) {
  (void)fd;
  errno = EIO;
  return -1;
}
