/* SPDX-License-Identifier: MIT */
/* A host as Visual Studio builds one: compiled for the MSVC ABI, linked by an
   MSVC-compatible linker against cutfilter.lib, with its own I/O table on kernel32. It
   saves a small picture, describes it and loads it back, and exits 0 when every row
   and colour came back; another status says which step failed. No C runtime: the
   records are static, so nothing calls memset. */

#include "cutfilter.h"

/* Drives the filter through one round trip: start fills the static records, then calls fltSave,
   fltInfo and fltLoad in turn. Saving draws its rows from prepare, getRow and finish, which share
   the one buffer row. Loading hands its rows to checkRow, which works out the expected colours
   again with pixel and counts the good rows in rowsRight. File access goes through the host
   functions listed in settings, and fltInfo gets a handle that start opened itself. */
typedef void *Handle;
#define INVALID_HANDLE ((Handle)(-1))
__declspec(dllimport) Handle
    __stdcall CreateFileA(const char *name, CutUInt32 access, CutUInt32 share, void *security,
                          CutUInt32 disposition, CutUInt32 flags, Handle templ);
__declspec(dllimport) int __stdcall ReadFile(Handle file, void *buffer, CutUInt32 count,
                                             CutUInt32 *done, void *overlapped);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void *buffer, CutUInt32 count,
                                              CutUInt32 *done, void *overlapped);
__declspec(dllimport) CutUInt32
    __stdcall SetFilePointer(Handle file, CutInt32 distance, CutInt32 *high, CutUInt32 method);
__declspec(dllimport) int __stdcall CloseHandle(Handle file);
__declspec(dllimport) void __stdcall ExitProcess(CutUInt32 status);

enum { kWidth = 5, kHeight = 3 };

/* OPEN_ALWAYS creates a missing file and opens an existing one with its contents kept;
   OPEN_EXISTING fails when there is none. Failure comes back as -1, which start tests for. */
static CutInt32 CUTFILTER_CALL hostOpen(const char *name, CutUInt32 flags, CutUInt32 mode,
                                        CutUInt32 user) {
  const int writing = (flags & CUT_OPEN_READ_WRITE) != 0;
  /* GENERIC_READ, GENERIC_WRITE; OPEN_ALWAYS or OPEN_EXISTING. */
  Handle file = CreateFileA(name, 0x80000000u | (writing ? 0x40000000u : 0), 1, 0,
                            (flags & CUT_OPEN_CREATE) ? 4 : 3, 0x80, 0);
  (void)mode;
  (void)user;
  return file == INVALID_HANDLE ? -1 : (CutInt32)file;
}
/* A failed read returns 0, the same as the end of the file; a short read returns the bytes it got. */
static CutInt32 CUTFILTER_CALL hostRead(CutInt32 handle, void *buffer, CutUInt32 count,
                                        CutUInt32 user) {
  CutUInt32 done = 0;
  (void)user;
  return ReadFile((Handle)handle, buffer, count, &done, 0) ? (CutInt32)done : 0;
}
static CutInt32 CUTFILTER_CALL hostWrite(CutInt32 handle, const void *buffer, CutUInt32 count,
                                         CutUInt32 user) {
  CutUInt32 done = 0;
  (void)user;
  return WriteFile((Handle)handle, buffer, count, &done, 0) ? (CutInt32)done : 0;
}
/* The origin goes to the system unchanged, so it must use the numbering of SetFilePointer: 0
   start, 1 current position, 2 end. With no high word the offset is a signed 32-bit distance, and
   a failed seek comes back as -1. */
static CutInt32 CUTFILTER_CALL hostSeek(CutInt32 handle, CutInt32 offset, CutUInt32 origin,
                                        CutUInt32 user) {
  (void)user;
  return (CutInt32)SetFilePointer((Handle)handle, offset, 0, origin);
}
static CutInt32 CUTFILTER_CALL hostClose(CutInt32 handle, CutUInt32 user) {
  (void)user;
  return CloseHandle((Handle)handle);
}

/* Row 0 is 7 throughout, row 1 is 0 1 2 3 4 and row 2 is 0 2 4 6 8, so the picture has both a run
   of equal pixels and rows without one. */
static unsigned char pixel(CutUInt32 x, CutUInt32 y) { return (unsigned char)(y < 1 ? 7 : x * y); }

static unsigned char row[kWidth];
/* The row's address travels as a 32-bit word, so this host must be built for 32-bit addresses. It
   is set once, because getRow refills the same buffer. */
static CutInt32 CUTFILTER_CALL prepare(void *bitmap, CutUInt32 *state1, CutUInt32 bits,
                                       CutUInt32 *hookValue, CutUInt32 *rowPointer, CutUInt32 one,
                                       CutUInt32 param1, CutUInt32 param2, CutUInt32 *state2) {
  (void)bitmap, (void)state1, (void)bits, (void)hookValue, (void)one, (void)param1;
  (void)param2, (void)state2;
  *rowPointer = (CutUInt32)row;
  return CUT_SUCCESS;
}
static CutInt32 CUTFILTER_CALL getRow(void *bitmap, CutUInt32 state1, CutUInt32 rowPointer,
                                      CutUInt32 index, CutUInt32 one, CutUInt32 hookValue,
                                      CutUInt32 param1, CutUInt32 param2, CutUInt32 state2) {
  CutUInt32 x;
  (void)bitmap, (void)state1, (void)rowPointer, (void)one, (void)hookValue, (void)param1;
  (void)param2, (void)state2;
  /* Each call overwrites the previous row, so a row has to be used before the next one is asked
     for. */
  for (x = 0; x < kWidth; ++x) row[x] = pixel(x, index);
  return CUT_SUCCESS;
}
static CutInt32 CUTFILTER_CALL finish(void *bitmap, CutUInt32 *state1, CutUInt32 *hookValue,
                                      CutUInt32 *rowPointer, CutUInt32 *state2) {
  (void)bitmap, (void)state1, (void)hookValue, (void)rowPointer, (void)state2;
  return CUT_SUCCESS;
}

static int rowsRight;
/* The first wrong pixel returns 0 in place of CUT_SUCCESS and leaves the row uncounted. */
static CutInt32 CUTFILTER_CALL checkRow(CutUInt32 context, void *bitmap, unsigned char *pixels,
                                        CutUInt32 flags, CutUInt32 index, CutUInt32 rows,
                                        CutUInt32 value) {
  CutUInt32 x;
  (void)context, (void)bitmap, (void)flags, (void)rows, (void)value;
  for (x = 0; x < kWidth; ++x) {
    if (pixels[x] != pixel(x, index)) return 0;
  }
  ++rowsRight;
  return CUT_SUCCESS;
}

/* The five functions must stand in the order open, read, write, seek, close. The five zeros after
   them are the user words, which the functions ignore. */
static ThreadContext settings = {
    0, {hostOpen, hostRead, hostWrite, hostSeek, hostClose, 0, 0, 0, 0, 0}, CUT_DEFAULT_SETTINGS};
static BitmapDesc saved, loaded;
static SaveRequest save;
static InfoRequest info;
static FileInfo described;
static LoadRequest load;

/* ExitProcess does not return, so each step can rely on the ones before it. Statuses 10 to 16
   follow the order of the checks. */
void __stdcall start(void) {
  CutInt32 handle;
  int i;

  saved.width = kWidth;
  saved.height = kHeight;
  saved.bitsPerPixel = 8;
  saved.rowOrder = 1;
  /* Four bytes per entry: three equal colour bytes and a zero. Bytes 4 to 7 are 1 1 1 0, and the
     last entry is 255 255 255 0. */
  for (i = 0; i < 1024; ++i) saved.palette[i] = (unsigned char)(i % 4 == 3 ? 0 : i / 4);
  save.name = "msvc_host.cut";
  save.bitmap = &saved;
  save.prepare = prepare;
  save.getRow = getRow;
  save.finish = finish;
  save.settings = &settings;
  if (fltSave(&save) != CUT_SUCCESS) ExitProcess(10);

  handle = hostOpen("msvc_host.cut", CUT_OPEN_READ_FLAGS, CUT_OPEN_READ_MODE, 0);
  if (handle == -1) ExitProcess(11);
  info.handle = handle;
  info.fileInfo = &described;
  info.settings = &settings;
  if (fltInfo(&info) != CUT_SUCCESS) ExitProcess(12);
  hostClose(handle, 0);
  if (described.width != kWidth || described.height != kHeight) ExitProcess(13);

  loaded.width = kWidth;
  loaded.height = kHeight;
  loaded.bitsPerPixel = 8;
  loaded.rowOrder = 1;
  load.name = "msvc_host.cut";
  load.bitmap = &loaded;
  load.callback = checkRow;
  load.settings = &settings;
  if (fltLoad(&load) != CUT_SUCCESS) ExitProcess(14);
  /* A load that reports success but delivers too few or too many rows is caught here. */
  if (rowsRight != kHeight) ExitProcess(15);
  /* loaded.palette starts as zeros, so it can match the grey ramp only if the load filled it in. */
  for (i = 0; i < 1024; ++i) {
    if (loaded.palette[i] != saved.palette[i]) ExitProcess(16);
  }
  ExitProcess(0);
}
