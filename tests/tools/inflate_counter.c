// SPDX-License-Identifier: MIT
/* Preloaded into cutconv by its tests: counts the zlib streams that are started (a new
 * stream, or one reset for the next chunk, as libpng does once it has one) and, at exit,
 * writes the count to the file that INFLATE_COUNT names. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>

static int started;
/* zlib's own calls between these functions (a new stream resets itself) can come back
 * through the preloaded ones: only the outermost call is a stream started. */
static __thread int depth;

static void *next(const char *name) { return dlsym(RTLD_NEXT, name); }

int inflateInit2_(z_streamp stream, int windowBits, const char *version, int size) {
  int (*real)(z_streamp, int, const char *, int) =
      (int (*)(z_streamp, int, const char *, int))next("inflateInit2_");
  if (depth++ == 0) __atomic_add_fetch(&started, 1, __ATOMIC_RELAXED);
  int status = real(stream, windowBits, version, size);
  --depth;
  return status;
}

int inflateInit_(z_streamp stream, const char *version, int size) {
  int (*real)(z_streamp, const char *, int) =
      (int (*)(z_streamp, const char *, int))next("inflateInit_");
  if (depth++ == 0) __atomic_add_fetch(&started, 1, __ATOMIC_RELAXED);
  int status = real(stream, version, size);
  --depth;
  return status;
}

int inflateReset(z_streamp stream) {
  int (*real)(z_streamp) = (int (*)(z_streamp))next("inflateReset");
  if (depth++ == 0) __atomic_add_fetch(&started, 1, __ATOMIC_RELAXED);
  int status = real(stream);
  --depth;
  return status;
}

int inflateReset2(z_streamp stream, int windowBits) {
  int (*real)(z_streamp, int) = (int (*)(z_streamp, int))next("inflateReset2");
  if (depth++ == 0) __atomic_add_fetch(&started, 1, __ATOMIC_RELAXED);
  int status = real(stream, windowBits);
  --depth;
  return status;
}

__attribute__((destructor)) static void tell(void) {
  const char *path = getenv("INFLATE_COUNT");
  FILE *out = path != NULL ? fopen(path, "w") : NULL;
  if (out == NULL) return;
  fprintf(out, "%d\n", __atomic_load_n(&started, __ATOMIC_RELAXED));
  fclose(out);
}
