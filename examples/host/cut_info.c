/*
 * cut_info: a host of the cutfilter module in plain C. It hands the module an I/O
 * table over C stdio, asks fltInfo for the size of a CUT image, loads it with fltLoad
 * and prints its size, a checksum of its pixels and its first palette colour.
 *
 *   cut_info FILE.cut
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cutfilter.h"

/* Handles are indices into this table; 0 is never used, as the module takes a handle
   of 0 for no handle. */
static FILE *files[16];

static CutInt32 CUTFILTER_CALL fileOpen(const char *name, CutUInt32 flags, CutUInt32 mode, CutUInt32 user) {
  CutInt32 handle;
  FILE *f;
  (void)mode;
  (void)user;
  for (handle = 1; handle < 16 && files[handle] != NULL; ++handle) {
  }
  if (handle == 16) return -1;
  f = fopen(name, (flags & 0x2) ? "r+b" : "rb");
  /* The module's write words ask for the file to be created when it is missing. */
  if (f == NULL && (flags & 0x100) && (flags & 0x2)) f = fopen(name, "w+b");
  if (f == NULL) return -1;
  files[handle] = f;
  return handle;
}

static CutInt32 CUTFILTER_CALL fileRead(CutInt32 handle, void *buffer, CutUInt32 count, CutUInt32 user) {
  (void)user;
  return (CutInt32)fread(buffer, 1, count, files[handle]);
}

static CutInt32 CUTFILTER_CALL fileWrite(CutInt32 handle, const void *buffer, CutUInt32 count, CutUInt32 user) {
  (void)user;
  return (CutInt32)fwrite(buffer, 1, count, files[handle]);
}

static CutInt32 CUTFILTER_CALL fileSeek(CutInt32 handle, CutInt32 offset, CutUInt32 origin, CutUInt32 user) {
  (void)user;
  if (fseek(files[handle], offset, origin == 0 ? SEEK_SET : SEEK_CUR) != 0) return -1;
  return (CutInt32)ftell(files[handle]);
}

static CutInt32 CUTFILTER_CALL fileClose(CutInt32 handle, CutUInt32 user) {
  (void)user;
  fclose(files[handle]);
  files[handle] = NULL;
  return 1;
}

/* The row callback's value is this record's address. */
struct Checksum {
  CutUInt32 sum;
  CutUInt32 rows;
};

static CutInt32 CUTFILTER_CALL takeRow(CutUInt32 context, void *bitmap, unsigned char *row, CutUInt32 flags,
                                       CutUInt32 rowIndex, CutUInt32 rows, CutUInt32 value) {
  struct Checksum *checksum = (struct Checksum *)value;
  CutUInt32 x;
  (void)context;
  (void)flags;
  (void)rowIndex;
  (void)rows;
  for (x = 0; x < ((BitmapDesc *)bitmap)->width; ++x) checksum->sum = checksum->sum * 31u + row[x];
  ++checksum->rows;
  return CUT_SUCCESS;
}

int main(int argc, char **argv) {
  static const CutInt32 defaults[9] = {7, 150, 150, 1, 0x7FFFFFFF, 0, 0, -100, 1};
  ThreadContext *settings;
  InfoRequest *info;
  FileInfo *fileInfo;
  LoadRequest *load;
  BitmapDesc *bitmap;
  struct Checksum checksum = {0, 0};
  CutInt32 handle, status;
  if (argc != 2) {
    fprintf(stderr, "usage: cut_info FILE.cut\n");
    return 2;
  }
  /* Records are allocated zeroed: every field a host does not set is 0. */
  settings = (ThreadContext *)calloc(1, sizeof(ThreadContext));
  info = (InfoRequest *)calloc(1, sizeof(InfoRequest));
  fileInfo = (FileInfo *)calloc(1, sizeof(FileInfo));
  load = (LoadRequest *)calloc(1, sizeof(LoadRequest));
  bitmap = (BitmapDesc *)calloc(1, sizeof(BitmapDesc));
  if (!settings || !info || !fileInfo || !load || !bitmap) return 1;
  settings->io.open = fileOpen;
  settings->io.read = fileRead;
  settings->io.write = fileWrite;
  settings->io.seek = fileSeek;
  settings->io.close = fileClose;
  memcpy(settings->settings, defaults, sizeof(defaults));

  handle = fileOpen(argv[1], CUT_OPEN_READ_FLAGS, CUT_OPEN_READ_MODE, 0);
  if (handle == -1) {
    fprintf(stderr, "%s: cannot open\n", argv[1]);
    return 1;
  }
  info->handle = handle;
  info->fileInfo = fileInfo;
  info->settings = settings;
  status = fltInfo(info);
  fileClose(handle, 0);
  if (status != CUT_SUCCESS) {
    fprintf(stderr, "%s: not a CUT file (status %d)\n", argv[1], status);
    return 1;
  }

  bitmap->width = fileInfo->width;
  bitmap->height = fileInfo->height;
  bitmap->bitsPerPixel = 8;
  bitmap->rowOrder = 1;
  load->name = argv[1];
  load->bitmap = bitmap;
  load->callback = takeRow;
  load->callbackValue = (CutUInt32)&checksum;
  load->settings = settings;
  status = fltLoad(load);
  if (status != CUT_SUCCESS) {
    fprintf(stderr, "%s: load failed (status %d)\n", argv[1], status);
    return 1;
  }
  printf("%s: %u x %u, %u rows, checksum %08x, colour 1 = %02x%02x%02x\n", argv[1], fileInfo->width,
         fileInfo->height, checksum.rows, checksum.sum, bitmap->palette[4 + 2], bitmap->palette[4 + 1],
         bitmap->palette[4]);
  free(bitmap);
  free(load);
  free(fileInfo);
  free(info);
  free(settings);
  return 0;
}
