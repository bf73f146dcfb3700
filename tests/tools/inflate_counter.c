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

static void *next(const char *name) { return dlsym(RTLD_NEXT, name); }

int inflateInit2_(z_streamp stream, int windowBits, const char *version, int size) {
  int (*real)(z_streamp, int, const char *, int) =
      (int (*)(z_streamp, int, const char *, int))next("inflateInit2_");
  ++started;
  return real(stream, windowBits, version, size);
}

int inflateInit_(z_streamp stream, const char *version, int size) {
  int (*real)(z_streamp, const char *, int) =
      (int (*)(z_streamp, const char *, int))next("inflateInit_");
  ++started;
  return real(stream, version, size);
}

int inflateReset(z_streamp stream) {
  int (*real)(z_streamp) = (int (*)(z_streamp))next("inflateReset");
  ++started;
  return real(stream);
}

int inflateReset2(z_streamp stream, int windowBits) {
  int (*real)(z_streamp, int) = (int (*)(z_streamp, int))next("inflateReset2");
  ++started;
  return real(stream, windowBits);
}

__attribute__((destructor)) static void tell(void) {
  const char *path = getenv("INFLATE_COUNT");
  FILE *out = path != NULL ? fopen(path, "w") : NULL;
  if (out == NULL) return;
  fprintf(out, "%d\n", started);
  fclose(out);
}
