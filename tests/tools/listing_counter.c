/* SPDX-License-Identifier: MIT */
/* Preloaded into cutconv by its tests: counts the folders it opens to list them, and
   at exit writes the count to the file that CUTCONV_LISTINGS names. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

static int listings;

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

DIR* opendir(const char* name) {
  __atomic_add_fetch(&listings, 1, __ATOMIC_RELAXED);
  return ((DIR * (*)(const char*)) next("opendir"))(name);
}

DIR* fdopendir(int fd) {
  __atomic_add_fetch(&listings, 1, __ATOMIC_RELAXED);
  return ((DIR * (*)(int)) next("fdopendir"))(fd);
}

__attribute__((destructor)) static void tell(void) {
  const char* path = getenv("CUTCONV_LISTINGS");
  FILE* out = path != NULL ? fopen(path, "w") : NULL;
  if (out == NULL) return;
  fprintf(out, "%d\n", __atomic_load_n(&listings, __ATOMIC_RELAXED));
  fclose(out);
}
