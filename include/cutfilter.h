/* SPDX-License-Identifier: MIT */
/*
 * cutfilter.h: what a host needs to use the cutfilter module (cutfilter.dll on
 * Windows, libcutfilter.so on Linux i386): its exports, their statuses, and every
 * record a host builds or reads. C89 and C++; no other header of the project is
 * needed.
 *
 * This header is the interface's only statement: the module itself is built from its
 * records, statuses and defaults. The records are packed structs. A host fills a
 * request by field name, and sizeof gives the bytes to allocate; the layout is the
 * module's to the byte, including fields at offsets that are not multiples of four (a
 * save request's hooks lie at 0x69e), which only a packed struct states exactly. Each
 * record's offsets follow it, as checks: a compiler that lays a record out otherwise
 * stops there. Every field a host does not set should be zero: allocate requests
 * zeroed.
 *
 * The module is 32-bit x86: pointers and words are 32 bits, and every function that
 * crosses the boundary (the exports, the row callback, the save hooks, the I/O
 * operations) uses the Windows API calling convention (CUTFILTER_CALL), in which the
 * called function removes its arguments.
 *
 * Threads: each thread's first request makes a context holding the I/O table of the
 * request's settings record (or the imaging kernel's own file operations when the
 * pointer is null). A request with settings runs on that table or not at all. Row
 * callbacks and hooks run synchronously on the calling thread and may make requests of
 * their own.
 */
#ifndef CUTFILTER_H
#define CUTFILTER_H

#if !defined(__i386__) && !defined(_M_IX86)
#error "cutfilter is a 32-bit x86 module: build the host for i386 (-m32, i686 MinGW, or MSVC x86)"
#endif

#if defined(_MSC_VER)
#define CUTFILTER_CALL __stdcall
#else
#define CUTFILTER_CALL __attribute__((stdcall))
#endif

/* The module, which defines the exports, builds with CUTFILTER_BUILD; a host imports
   them. */
#if defined(_WIN32) && !defined(CUTFILTER_BUILD)
#define CUTFILTER_IMPORT __declspec(dllimport)
#else
#define CUTFILTER_IMPORT
#endif

/* The header's own functions: inline where the language has it, and __inline, which
   every i386 compiler knows, for C89. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define CUTFILTER_INLINE static inline
#else
#define CUTFILTER_INLINE static __inline
#endif

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 32-bit words: int is 32 bits on every 32-bit x86 compiler. */
typedef int CutInt32;
typedef unsigned int CutUInt32;
typedef char CutCheckInt32[sizeof(CutUInt32) == 4 ? 1 : -1];
typedef char CutCheckPointer[sizeof(void *) == 4 ? 1 : -1];

/* The statuses of the exports, one line each: the name, which a host spells with CUT_
   before it, the value, and the text cutfilterStatusText gives. The first line
   expands through FIRST and each later one through NEXT, so that a list that needs a
   separator between entries (a C89 enum) puts it in NEXT. A row callback's or prepare
   hook's own value other than 1 is passed back unchanged instead of a status.
     ERROR_NO_MEMORY       a buffer could not be allocated; or a request with settings
                           whose thread context could not be made
     ERROR_BAD_ROW         fltLoad: a row's packed bytes are damaged
     ERROR_FILE_FORMAT     not a CUT file; a fault in a callback; a save that could not
                           write, or a get-row hook that failed
     ERROR_FILE_OPEN       the image file cannot be opened
     ERROR_BITS_PER_PIXEL  fltSave: the bitmap is not 8 bits per pixel */
#define CUTFILTER_STATUSES(FIRST, NEXT)                     \
  FIRST(SUCCESS, 1, "done")                                 \
  NEXT(ERROR_NO_MEMORY, -1, "out of memory")                \
  NEXT(ERROR_BAD_ROW, -7, "damaged row data")               \
  NEXT(ERROR_FILE_FORMAT, -9, "not a CUT file, or damaged") \
  NEXT(ERROR_FILE_OPEN, -14, "cannot open")                 \
  NEXT(ERROR_BITS_PER_PIXEL, -27, "only 8-bit images can be saved as CUT")

#define CUTFILTER_STATUS_FIRST(name, value, text) CUT_##name = value
#define CUTFILTER_STATUS_NEXT(name, value, text) , CUT_##name = value
enum CutStatus { CUTFILTER_STATUSES(CUTFILTER_STATUS_FIRST, CUTFILTER_STATUS_NEXT) };
#undef CUTFILTER_STATUS_FIRST
#undef CUTFILTER_STATUS_NEXT

/* What cutfilterStatusText says of a value that is none of the statuses: one that a
   host's own row callback or prepare hook gave. */
#define CUTFILTER_CALLBACK_STATUS_TEXT "the host callback failed"

/* The text of a status, for a message; never null. It lives in this header, not in
   the module, so a host has it without loading the module. */
CUTFILTER_INLINE const char *cutfilterStatusText(CutInt32 status) {
  switch (status) {
#define CUTFILTER_STATUS_CASE(name, value, text) \
  case value:                                    \
    return text;
    CUTFILTER_STATUSES(CUTFILTER_STATUS_CASE, CUTFILTER_STATUS_CASE)
#undef CUTFILTER_STATUS_CASE
  }
  return CUTFILTER_CALLBACK_STATUS_TEXT;
}

/* The open words, as the C runtime's _open takes them. flags: read only, or read and
   write, plus create when missing (files are never truncated); mode, for a file the
   open creates: readable, writable. */
enum CutOpenBits {
  CUT_OPEN_READ_ONLY = 0,
  CUT_OPEN_READ_WRITE = 0x2,
  CUT_OPEN_CREATE = 0x100,
  CUT_MODE_READ = 0x100,
  CUT_MODE_WRITE = 0x80
};

/* The words the module passes: reading (0, 0x100) and writing (0x102, 0x80). */
enum CutOpenWords {
  CUT_OPEN_READ_FLAGS = CUT_OPEN_READ_ONLY,
  CUT_OPEN_READ_MODE = CUT_MODE_READ,
  CUT_OPEN_WRITE_FLAGS = CUT_OPEN_READ_WRITE | CUT_OPEN_CREATE,
  CUT_OPEN_WRITE_MODE = CUT_MODE_WRITE
};

/* The widest row that packs into a row's 16-bit length word whatever its pixels. A
   wider row can need more: fltSave then answers CUT_ERROR_FILE_FORMAT. */
#define CUT_ANY_CONTENT_WIDTH 65017

/* The I/O operations of a host. open gives a handle, or -1; a handle of 0 counts as
   no handle. read and write give the bytes moved; a save whose write moves fewer
   bytes than asked fails. seek (origin 0: from the start, 1: from here) gives the
   new position or -1. close's result is not looked at. */
typedef CutInt32(CUTFILTER_CALL *CutOpenFn)(const char *name, CutUInt32 flags, CutUInt32 mode,
                                            CutUInt32 user);
typedef CutInt32(CUTFILTER_CALL *CutReadFn)(CutInt32 handle, void *buffer, CutUInt32 count,
                                            CutUInt32 user);
typedef CutInt32(CUTFILTER_CALL *CutWriteFn)(CutInt32 handle, const void *buffer, CutUInt32 count,
                                             CutUInt32 user);
typedef CutInt32(CUTFILTER_CALL *CutSeekFn)(CutInt32 handle, CutInt32 offset, CutUInt32 origin,
                                            CutUInt32 user);
typedef CutInt32(CUTFILTER_CALL *CutCloseFn)(CutInt32 handle, CutUInt32 user);

/* fltLoad hands each row to this callback: row holds width palette indices. flags:
   CUT_ROW, plus CUT_ROW_FIRST for the first row, plus CUT_ROW_LAST for the last.
   Return 1 to go on; anything else ends the load with that value. */
enum CutRowFlags { CUT_ROW = 3, CUT_ROW_FIRST = 4, CUT_ROW_LAST = 8 };
typedef CutInt32(CUTFILTER_CALL *CutRowCallback)(CutUInt32 context, void *bitmap,
                                                 unsigned char *row, CutUInt32 flags,
                                                 CutUInt32 rowIndex, CutUInt32 rows,
                                                 CutUInt32 value);

/* fltSave's hooks. prepare runs once and sets *rowPointer to a buffer of at least
   width bytes; getRow fills it with row rowIndex and returns 1; finish runs once at
   the end (after a failed row too) and its result is not looked at. */
typedef CutInt32(CUTFILTER_CALL *CutPrepareHook)(void *bitmap, CutUInt32 *state1,
                                                 CutUInt32 bitsPerPixel, CutUInt32 *hookValue,
                                                 CutUInt32 *rowPointer, CutUInt32 one,
                                                 CutUInt32 param1, CutUInt32 param2,
                                                 CutUInt32 *state2);
typedef CutInt32(CUTFILTER_CALL *CutGetRowHook)(void *bitmap, CutUInt32 state1,
                                                CutUInt32 rowPointer, CutUInt32 rowIndex,
                                                CutUInt32 one, CutUInt32 hookValue,
                                                CutUInt32 param1, CutUInt32 param2,
                                                CutUInt32 state2);
typedef CutInt32(CUTFILTER_CALL *CutFinishHook)(void *bitmap, CutUInt32 *state1,
                                                CutUInt32 *hookValue, CutUInt32 *rowPointer,
                                                CutUInt32 *state2);

/* Stops the compile where a record's field does not lie at its offset, or a record
   does not have its size. */
#define CUTFILTER_AT(record, field, offset) \
  typedef char CutAt##record##_##field[offsetof(record, field) == (offset) ? 1 : -1]
#define CUTFILTER_SIZE(record, size) typedef char CutSize##record[sizeof(record) == (size) ? 1 : -1]

#pragma pack(push, 1)

/* The five operations and their five user values. */
typedef struct IoTable {
  CutOpenFn open;
  CutReadFn read;
  CutWriteFn write;
  CutSeekFn seek;
  CutCloseFn close;
  CutUInt32 openUser;
  CutUInt32 readUser;
  CutUInt32 writeUser;
  CutUInt32 seekUser;
  CutUInt32 closeUser;
} IoTable;
CUTFILTER_AT(IoTable, open, 0x00);
CUTFILTER_AT(IoTable, read, 0x04);
CUTFILTER_AT(IoTable, write, 0x08);
CUTFILTER_AT(IoTable, seek, 0x0c);
CUTFILTER_AT(IoTable, close, 0x10);
CUTFILTER_AT(IoTable, openUser, 0x14);
CUTFILTER_AT(IoTable, readUser, 0x18);
CUTFILTER_AT(IoTable, writeUser, 0x1c);
CUTFILTER_AT(IoTable, seekUser, 0x20);
CUTFILTER_AT(IoTable, closeUser, 0x24);
CUTFILTER_SIZE(IoTable, 0x28);

/* The settings record a request points to, laid out as the module's thread context:
   the module copies io and the first four settings words from it. Give settings the
   values a new context has: CUT_DEFAULT_SETTINGS. */
#define CUT_DEFAULT_SETTINGS \
  { 7, 150, 150, 1, 0x7FFFFFFF, 0, 0, -100, 1 }

typedef struct ThreadContext {
  CutUInt32 reserved00;
  IoTable io;
  CutInt32 settings[9];
  char tempDir[260];
  unsigned char reserved154[16];
  CutUInt32 hotkeyWindow;
  CutUInt32 hotkeyKey;
  CutUInt32 hotkeyModifiers;
  CutUInt32 hotkeyCallback;
  CutUInt32 hotkeyUser;
  unsigned char reserved178[12];
  CutUInt32 kernelValue; /* handed to the kernel's thread value */
} ThreadContext;
CUTFILTER_AT(ThreadContext, io, 0x004);
CUTFILTER_AT(ThreadContext, settings, 0x02c);
CUTFILTER_AT(ThreadContext, tempDir, 0x050);
CUTFILTER_AT(ThreadContext, reserved154, 0x154);
CUTFILTER_AT(ThreadContext, hotkeyWindow, 0x164);
CUTFILTER_AT(ThreadContext, hotkeyKey, 0x168);
CUTFILTER_AT(ThreadContext, hotkeyModifiers, 0x16c);
CUTFILTER_AT(ThreadContext, hotkeyCallback, 0x170);
CUTFILTER_AT(ThreadContext, hotkeyUser, 0x174);
CUTFILTER_AT(ThreadContext, reserved178, 0x178);
CUTFILTER_AT(ThreadContext, kernelValue, 0x184);
CUTFILTER_SIZE(ThreadContext, 392);

/* The imaging kernel's bitmap descriptor. The module reads width, height,
   bitsPerPixel and rowOrder, passes kind and colorWord on to the kernel, and sets
   palette (blue, green, red, reserved per entry) from the .PAL file on a load. */
typedef struct BitmapDesc {
  CutUInt32 kind;
  unsigned char *pixels;
  CutUInt32 stride;
  CutUInt32 width;
  CutUInt32 height;
  CutUInt32 bitsPerPixel; /* 8 */
  CutUInt32 reserved18[4];
  CutUInt32 colorWord;
  CutUInt32 reserved2c;
  CutUInt32 rowOrder; /* 1 is top row first */
  CutUInt32 reserved34[3];
  unsigned char palette[1024];
} BitmapDesc;
CUTFILTER_AT(BitmapDesc, kind, 0x000);
CUTFILTER_AT(BitmapDesc, pixels, 0x004);
CUTFILTER_AT(BitmapDesc, stride, 0x008);
CUTFILTER_AT(BitmapDesc, width, 0x00c);
CUTFILTER_AT(BitmapDesc, height, 0x010);
CUTFILTER_AT(BitmapDesc, bitsPerPixel, 0x014);
CUTFILTER_AT(BitmapDesc, colorWord, 0x028);
CUTFILTER_AT(BitmapDesc, rowOrder, 0x030);
CUTFILTER_AT(BitmapDesc, palette, 0x040);
CUTFILTER_SIZE(BitmapDesc, 0x440);

/* What fltInfo writes, on success only. format says which format the file is in. */
enum CutFormat { CUT_FORMAT_CUT = 108 };
typedef struct FileInfo {
  CutUInt32 reserved00;
  CutUInt32 format; /* CUT_FORMAT_CUT */
  unsigned char reserved08[16];
  CutUInt32 width;
  CutUInt32 height;
  CutUInt32 bitsPerPixel; /* 8 */
  CutUInt32 reserved24;
  CutUInt32 imageSize;  /* rows of 4-byte-aligned stride, times height */
  char compression[20]; /* "None" */
  CutUInt32 hostWord40; /* 1 */
  CutUInt32 hostWord44; /* 0 */
  unsigned char reserved48[24];
} FileInfo;
CUTFILTER_AT(FileInfo, format, 0x04);
CUTFILTER_AT(FileInfo, width, 0x18);
CUTFILTER_AT(FileInfo, height, 0x1c);
CUTFILTER_AT(FileInfo, bitsPerPixel, 0x20);
CUTFILTER_AT(FileInfo, imageSize, 0x28);
CUTFILTER_AT(FileInfo, compression, 0x2c);
CUTFILTER_AT(FileInfo, hostWord40, 0x40);
CUTFILTER_AT(FileInfo, hostWord44, 0x44);
CUTFILTER_SIZE(FileInfo, 0x60);

/* fltInfo: is the file behind handle, opened by the host through the same I/O table,
   a CUT file, and what size? The module seeks it to the start and reads it through
   the table in settings; it never closes the handle. */
typedef struct InfoRequest {
  CutUInt32 reserved00;
  CutInt32 handle;
  FileInfo *fileInfo;
  unsigned char reserved0c[48];
  ThreadContext *settings; /* or null */
} InfoRequest;
CUTFILTER_AT(InfoRequest, handle, 0x04);
CUTFILTER_AT(InfoRequest, fileInfo, 0x08);
CUTFILTER_AT(InfoRequest, settings, 0x3c);
CUTFILTER_SIZE(InfoRequest, 0x40);

/* fltLoad: reads name and the .PAL file beside it into bitmap's palette, and hands
   every row to callback. */
typedef struct LoadRequest {
  const char *name;
  BitmapDesc *bitmap;
  CutUInt32 reserved08;
  CutRowCallback callback;
  CutUInt32 callbackValue; /* the callback's last argument */
  unsigned char reserved14[68];
  CutUInt32 callbackContext; /* the callback's first argument */
  unsigned char reserved5c[1656];
  ThreadContext *settings; /* or null */
} LoadRequest;
CUTFILTER_AT(LoadRequest, name, 0x000);
CUTFILTER_AT(LoadRequest, bitmap, 0x004);
CUTFILTER_AT(LoadRequest, callback, 0x00c);
CUTFILTER_AT(LoadRequest, callbackValue, 0x010);
CUTFILTER_AT(LoadRequest, callbackContext, 0x058);
CUTFILTER_AT(LoadRequest, settings, 0x6d4);
CUTFILTER_SIZE(LoadRequest, 0x6d8);

/* fltSave: writes bitmap as name, fetching rows through the hooks, then its palette
   as the .PAL file beside it. hookValue is written back after prepare. */
typedef struct SaveRequest {
  const char *name;
  BitmapDesc *bitmap;
  unsigned char reserved08[8];
  CutUInt32 hookValue;
  CutUInt32 param1;
  CutUInt32 param2;
  unsigned char reserved1c[1666];
  CutPrepareHook prepare;
  CutFinishHook finish;
  CutGetRowHook getRow;
  unsigned char reserved6aa[212];
  ThreadContext *settings; /* or null */
} SaveRequest;
CUTFILTER_AT(SaveRequest, name, 0x000);
CUTFILTER_AT(SaveRequest, bitmap, 0x004);
CUTFILTER_AT(SaveRequest, hookValue, 0x010);
CUTFILTER_AT(SaveRequest, param1, 0x014);
CUTFILTER_AT(SaveRequest, param2, 0x018);
CUTFILTER_AT(SaveRequest, prepare, 0x69e);
CUTFILTER_AT(SaveRequest, finish, 0x6a2);
CUTFILTER_AT(SaveRequest, getRow, 0x6a6);
CUTFILTER_AT(SaveRequest, settings, 0x77e);
CUTFILTER_SIZE(SaveRequest, 0x782);

#pragma pack(pop)

#undef CUTFILTER_AT
#undef CUTFILTER_SIZE

/* The exports: ordinal 100, 101 and 102 by these names (DllMain is ordinal 1 and is
   the loader's to call). Each returns a CutStatus. */
CUTFILTER_IMPORT CutInt32 CUTFILTER_CALL fltInfo(InfoRequest *request);
CUTFILTER_IMPORT CutInt32 CUTFILTER_CALL fltLoad(LoadRequest *request);
CUTFILTER_IMPORT CutInt32 CUTFILTER_CALL fltSave(SaveRequest *request);

/* For a host that loads the module itself (GetProcAddress, dlsym). */
typedef CutInt32(CUTFILTER_CALL *CutInfoFn)(InfoRequest *request);
typedef CutInt32(CUTFILTER_CALL *CutLoadFn)(LoadRequest *request);
typedef CutInt32(CUTFILTER_CALL *CutSaveFn)(SaveRequest *request);

#ifdef __cplusplus
}
#endif

#endif /* CUTFILTER_H */
