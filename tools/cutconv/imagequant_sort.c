/* SPDX-License-Identifier: MIT */
/* libimagequant sorts with qsort, whose order of equal elements is each C library's
   own (glibc merges, msvcrt swaps): the palette it picks then follows the system. Its
   build maps qsort to this sort, which is stable, so both tools choose alike. */

#include <stdlib.h>
#include <string.h>

typedef int (*Compare)(const void*, const void*);

/* Sorts count elements of size bytes at base, equal ones kept in their order. */
static void mergeRuns(char* base, char* scratch, size_t count, size_t size, Compare compare) {
  if (count < 2) return;
  size_t half = count / 2;
  mergeRuns(base, scratch, half, size, compare);
  mergeRuns(base + half * size, scratch, count - half, size, compare);
  if (compare(base + (half - 1) * size, base + half * size) <= 0) return;
  memcpy(scratch, base, half * size);
  char *left = scratch, *leftEnd = scratch + half * size;
  char *right = base + half * size, *rightEnd = base + count * size, *out = base;
  while (left < leftEnd && right < rightEnd) {
    if (compare(right, left) < 0) {
      memmove(out, right, size);
      right += size;
    } else {
      memcpy(out, left, size);
      left += size;
    }
    out += size;
  }
  memcpy(out, left, (size_t)(leftEnd - left));
}

void cutconv_stable_qsort(void* base, size_t count, size_t size, Compare compare) {
  if (count < 2 || size == 0) return;
  char* scratch = malloc((count / 2) * size);
  if (scratch != NULL) {
    mergeRuns(base, scratch, count, size, compare);
    free(scratch);
    return;
  }
  /* No memory for the merge: insertion by neighbour swaps, just as stable. */
  char* items = base;
  for (size_t i = 1; i < count; ++i) {
    for (size_t j = i; j > 0 && compare(items + (j - 1) * size, items + j * size) > 0; --j) {
      char* a = items + (j - 1) * size;
      char* b = items + j * size;
      for (size_t k = 0; k < size; ++k) {
        char t = a[k];
        a[k] = b[k];
        b[k] = t;
      }
    }
  }
}
