/* SPDX-License-Identifier: MIT */
/*
 * host: a host of the cutfilter module in plain C, using only cutfilter.h. It hands
 * the module an I/O table over C stdio, asks fltInfo for the size of a CUT image,
 * loads it with fltLoad (its row callback keeps the rows), prints the image's size,
 * a checksum of its pixels and its first palette colour, and saves it back with
 * fltSave through the same table: OUT.cut and OUT.PAL beside it.
 *
 *   host IN.cut OUT.cut
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cutfilter.h"

/* Handles are indices into this table; 0 is never used, as the module takes a handle
   of 0 for no handle. */
static FILE *files[16];

static CutInt32 CUTFILTER_CALL fileOpen(const char *name, CutUInt32 flags, CutUInt32 mode,
                                        CutUInt32 user) {
  CutInt32 handle;
  FILE *f;
  (void)mode;
  (void)user;
  for (handle = 1; handle < 16 && files[handle] != NULL; ++handle) {
  }
  if (handle == 16) return -1;
  /* A save writes the whole file from its start: a new one replaces an old one whole. */
  f = fopen(name, (flags & CUT_OPEN_READ_WRITE) ? "w+b" : "rb");
  if (f == NULL) return -1;
  files[handle] = f;
  return handle;
}

static CutInt32 CUTFILTER_CALL fileRead(CutInt32 handle, void *buffer, CutUInt32 count,
                                        CutUInt32 user) {
  (void)user;
  return (CutInt32)fread(buffer, 1, count, files[handle]);
}

static CutInt32 CUTFILTER_CALL fileWrite(CutInt32 handle, const void *buffer, CutUInt32 count,
                                         CutUInt32 user) {
  (void)user;
  return (CutInt32)fwrite(buffer, 1, count, files[handle]);
}

static CutInt32 CUTFILTER_CALL fileSeek(CutInt32 handle, CutInt32 offset, CutUInt32 origin,
                                        CutUInt32 user) {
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

/* The image in memory: the row callback's value and the save hooks' value are this
   record's address. */
struct Picture {
  CutUInt32 width, height;
  unsigned char *pixels; /* height rows of width indices, top row first */
  unsigned char *row;    /* the save's row buffer */
  CutUInt32 rows;        /* rows loaded */
};

static CutInt32 CUTFILTER_CALL takeRow(CutUInt32 context, void *bitmap, unsigned char *row,
                                       CutUInt32 flags, CutUInt32 rowIndex, CutUInt32 rows,
                                       CutUInt32 value) {
  struct Picture *picture = (struct Picture *)value;
  (void)context;
  (void)bitmap;
  (void)flags;
  (void)rows;
  if (rowIndex >= picture->height) return 0; /* ends the load with status 0 */
  memcpy(picture->pixels + (size_t)rowIndex * picture->width, row, picture->width);
  ++picture->rows;
  return CUT_SUCCESS;
}

static CutInt32 CUTFILTER_CALL prepareSave(void *bitmap, CutUInt32 *state1, CutUInt32 bitsPerPixel,
                                           CutUInt32 *hookValue, CutUInt32 *rowPointer,
                                           CutUInt32 one, CutUInt32 param1, CutUInt32 param2,
                                           CutUInt32 *state2) {
  struct Picture *picture = (struct Picture *)*hookValue;
  (void)bitmap;
  (void)state1;
  (void)bitsPerPixel;
  (void)one;
  (void)param1;
  (void)param2;
  (void)state2;
  picture->row = (unsigned char *)malloc(picture->width);
  if (picture->row == NULL) return CUT_ERROR_NO_MEMORY;
  *rowPointer = (CutUInt32)picture->row;
  return CUT_SUCCESS;
}

static CutInt32 CUTFILTER_CALL getRow(void *bitmap, CutUInt32 state1, CutUInt32 rowPointer,
                                      CutUInt32 rowIndex, CutUInt32 one, CutUInt32 hookValue,
                                      CutUInt32 param1, CutUInt32 param2, CutUInt32 state2) {
  struct Picture *picture = (struct Picture *)hookValue;
  (void)bitmap;
  (void)state1;
  (void)one;
  (void)param1;
  (void)param2;
  (void)state2;
  if (rowIndex >= picture->height) return 0;
  memcpy((unsigned char *)rowPointer, picture->pixels + (size_t)rowIndex * picture->width,
         picture->width);
  return CUT_SUCCESS;
}

static CutInt32 CUTFILTER_CALL finishSave(void *bitmap, CutUInt32 *state1, CutUInt32 *hookValue,
                                          CutUInt32 *rowPointer, CutUInt32 *state2) {
  struct Picture *picture = (struct Picture *)*hookValue;
  (void)bitmap;
  (void)state1;
  (void)rowPointer;
  (void)state2;
  free(picture->row);
  picture->row = NULL;
  return CUT_SUCCESS;
}

int main(int argc, char **argv) {
  static const CutInt32 defaults[9] = CUT_DEFAULT_SETTINGS;
  ThreadContext *settings;
  InfoRequest *info;
  FileInfo *fileInfo;
  LoadRequest *load;
  SaveRequest *save;
  BitmapDesc *bitmap;
  struct Picture picture = {0, 0, NULL, NULL, 0};
  CutUInt32 sum = 0, i;
  CutInt32 handle, status;
  if (argc != 3) {
    fprintf(stderr, "usage: host IN.cut OUT.cut\n");
    return 2;
  }
  /* Records are allocated zeroed: every field a host does not set is 0. */
  settings = (ThreadContext *)calloc(1, sizeof(ThreadContext));
  info = (InfoRequest *)calloc(1, sizeof(InfoRequest));
  fileInfo = (FileInfo *)calloc(1, sizeof(FileInfo));
  load = (LoadRequest *)calloc(1, sizeof(LoadRequest));
  save = (SaveRequest *)calloc(1, sizeof(SaveRequest));
  bitmap = (BitmapDesc *)calloc(1, sizeof(BitmapDesc));
  if (!settings || !info || !fileInfo || !load || !save || !bitmap) return 1;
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
    fprintf(stderr, "%s: %s (status %d)\n", argv[1], cutfilterStatusText(status), status);
    return 1;
  }

  picture.width = fileInfo->width;
  picture.height = fileInfo->height;
  picture.pixels = (unsigned char *)malloc((size_t)picture.width * picture.height);
  if (picture.pixels == NULL) return 1;
  bitmap->width = fileInfo->width;
  bitmap->height = fileInfo->height;
  bitmap->bitsPerPixel = 8;
  bitmap->rowOrder = 1;
  load->name = argv[1];
  load->bitmap = bitmap;
  load->callback = takeRow;
  load->callbackValue = (CutUInt32)&picture;
  load->settings = settings;
  status = fltLoad(load);
  if (status != CUT_SUCCESS) {
    fprintf(stderr, "%s: load failed: %s (status %d)\n", argv[1], cutfilterStatusText(status),
            status);
    return 1;
  }
  for (i = 0; i < picture.width * picture.height; ++i) sum = sum * 31u + picture.pixels[i];
  printf("%s: %u x %u, %u rows, checksum %08x, colour 1 = %02x%02x%02x\n", argv[1], fileInfo->width,
         fileInfo->height, picture.rows, sum, bitmap->palette[4 + 2], bitmap->palette[4 + 1],
         bitmap->palette[4]);

  /* The bitmap keeps the palette the load set: the save writes it as OUT.PAL. */
  save->name = argv[2];
  save->bitmap = bitmap;
  save->hookValue = (CutUInt32)&picture;
  save->prepare = prepareSave;
  save->getRow = getRow;
  save->finish = finishSave;
  save->settings = settings;
  status = fltSave(save);
  if (status != CUT_SUCCESS) {
    fprintf(stderr, "%s: save failed: %s (status %d)\n", argv[2], cutfilterStatusText(status),
            status);
    return 1;
  }
  free(picture.pixels);
  free(bitmap);
  free(save);
  free(load);
  free(fileInfo);
  free(info);
  free(settings);
  return 0;
}
