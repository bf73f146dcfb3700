/*
 * cutfilter.h: what a host needs to use the cutfilter module (cutfilter.dll on
 * Windows, libcutfilter.so on Linux i386): its exports, their statuses, and every
 * record a host builds or reads. C89 and C++; no other header of the project is
 * needed.
 *
 * The records are packed structs. A host fills a request by field name, and sizeof
 * gives the bytes to allocate; the layout is the module's to the byte, including
 * fields at offsets that are not multiples of four (a save request's hooks lie at
 * 0x69e), which only a packed struct states exactly. The offsets are given beside
 * every field and a test of the project checks each one against the module's own.
 * Every field a host does not set should be zero: allocate requests zeroed.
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

#if defined(_WIN32)
#define CUTFILTER_IMPORT __declspec(dllimport)
#else
#define CUTFILTER_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 32-bit words: int is 32 bits on every 32-bit x86 compiler. */
typedef int CutInt32;
typedef unsigned int CutUInt32;
typedef char CutCheckInt32[sizeof(CutUInt32) == 4 ? 1 : -1];
typedef char CutCheckPointer[sizeof(void *) == 4 ? 1 : -1];

/* Statuses of the exports. A row callback's or prepare hook's own value other than 1
   is passed back unchanged instead. */
enum CutStatus {
  CUT_SUCCESS = 1,
  CUT_ERROR_NO_MEMORY = -1,      /* a buffer could not be allocated; or a request with
                                    settings whose thread context could not be made */
  CUT_ERROR_BAD_ROW = -7,        /* fltLoad: a row's packed bytes are damaged */
  CUT_ERROR_FILE_FORMAT = -9,    /* not a CUT file; a fault in a callback; a save that
                                    could not write, or a get-row hook that failed */
  CUT_ERROR_FILE_OPEN = -14,     /* the image file cannot be opened */
  CUT_ERROR_BITS_PER_PIXEL = -27 /* fltSave: the bitmap is not 8 bits per pixel */
};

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
   3, plus 4 for the first row, plus 8 for the last. Return 1 to go on; anything else
   ends the load with that value. */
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

#pragma pack(push, 1)

/* The five operations and their five user values. */
typedef struct IoTable {
  CutOpenFn open;      /* 0x00 */
  CutReadFn read;      /* 0x04 */
  CutWriteFn write;    /* 0x08 */
  CutSeekFn seek;      /* 0x0c */
  CutCloseFn close;    /* 0x10 */
  CutUInt32 openUser;  /* 0x14 */
  CutUInt32 readUser;  /* 0x18 */
  CutUInt32 writeUser; /* 0x1c */
  CutUInt32 seekUser;  /* 0x20 */
  CutUInt32 closeUser; /* 0x24 */
} IoTable;

/* The settings record a request points to, laid out as the module's thread context:
   the module copies io and the first four settings words from it. Give settings the
   values a new context has: CUT_DEFAULT_SETTINGS. */
#define CUT_DEFAULT_SETTINGS \
  { 7, 150, 150, 1, 0x7FFFFFFF, 0, 0, -100, 1 }

typedef struct ThreadContext {
  CutUInt32 reserved00;          /* 0x000 */
  IoTable io;                    /* 0x004 */
  CutInt32 settings[9];          /* 0x02c */
  char tempDir[260];             /* 0x050 */
  unsigned char reserved154[16]; /* 0x154 */
  CutUInt32 hotkeyWindow;        /* 0x164 */
  CutUInt32 hotkeyKey;           /* 0x168 */
  CutUInt32 hotkeyModifiers;     /* 0x16c */
  CutUInt32 hotkeyCallback;      /* 0x170 */
  CutUInt32 hotkeyUser;          /* 0x174 */
  unsigned char reserved178[12]; /* 0x178 */
  CutUInt32 kernelValue;         /* 0x184: handed to the kernel's thread value */
} ThreadContext;                 /* 392 bytes */

/* The imaging kernel's bitmap descriptor. The module reads width, height,
   bitsPerPixel and rowOrder, passes kind and colorWord on to the kernel, and sets
   palette (blue, green, red, reserved per entry) from the .PAL file on a load. */
typedef struct BitmapDesc {
  CutUInt32 kind;              /* 0x000 */
  unsigned char *pixels;       /* 0x004 */
  CutUInt32 stride;            /* 0x008 */
  CutUInt32 width;             /* 0x00c */
  CutUInt32 height;            /* 0x010 */
  CutUInt32 bitsPerPixel;      /* 0x014: 8 */
  CutUInt32 reserved18[4];     /* 0x018 */
  CutUInt32 colorWord;         /* 0x028 */
  CutUInt32 reserved2c;        /* 0x02c */
  CutUInt32 rowOrder;          /* 0x030: 1 is top row first */
  CutUInt32 reserved34[3];     /* 0x034 */
  unsigned char palette[1024]; /* 0x040 */
} BitmapDesc;

/* What fltInfo writes, on success only. */
typedef struct FileInfo {
  CutUInt32 reserved00;         /* 0x00 */
  CutUInt32 format;             /* 0x04: 108 */
  unsigned char reserved08[16]; /* 0x08 */
  CutUInt32 width;              /* 0x18 */
  CutUInt32 height;             /* 0x1c */
  CutUInt32 bitsPerPixel;       /* 0x20: 8 */
  CutUInt32 reserved24;         /* 0x24 */
  CutUInt32 imageSize;          /* 0x28: rows of 4-byte-aligned stride, times height */
  char compression[20];         /* 0x2c: "None" */
  CutUInt32 hostWord40;         /* 0x40: 1 */
  CutUInt32 hostWord44;         /* 0x44: 0 */
  unsigned char reserved48[24]; /* 0x48 */
} FileInfo;                     /* 96 bytes */

/* fltInfo: is the file behind handle, opened by the host through the same I/O table,
   a CUT file, and what size? The module seeks it to the start and reads it through
   the table in settings; it never closes the handle. */
typedef struct InfoRequest {
  CutUInt32 reserved00;         /* 0x00 */
  CutInt32 handle;              /* 0x04 */
  FileInfo *fileInfo;           /* 0x08 */
  unsigned char reserved0c[48]; /* 0x0c */
  ThreadContext *settings;      /* 0x3c: or null */
} InfoRequest;                  /* 64 bytes */

/* fltLoad: reads name and the .PAL file beside it into bitmap's palette, and hands
   every row to callback. */
typedef struct LoadRequest {
  const char *name;               /* 0x000 */
  BitmapDesc *bitmap;             /* 0x004 */
  CutUInt32 reserved08;           /* 0x008 */
  CutRowCallback callback;        /* 0x00c */
  CutUInt32 callbackValue;        /* 0x010: the callback's last argument */
  unsigned char reserved14[68];   /* 0x014 */
  CutUInt32 callbackContext;      /* 0x058: the callback's first argument */
  unsigned char reserved5c[1656]; /* 0x05c */
  ThreadContext *settings;        /* 0x6d4: or null */
} LoadRequest;                    /* 1752 bytes */

/* fltSave: writes bitmap as name, fetching rows through the hooks, then its palette
   as the .PAL file beside it. hookValue is written back after prepare. */
typedef struct SaveRequest {
  const char *name;               /* 0x000 */
  BitmapDesc *bitmap;             /* 0x004 */
  unsigned char reserved08[8];    /* 0x008 */
  CutUInt32 hookValue;            /* 0x010 */
  CutUInt32 param1;               /* 0x014 */
  CutUInt32 param2;               /* 0x018 */
  unsigned char reserved1c[1666]; /* 0x01c */
  CutPrepareHook prepare;         /* 0x69e */
  CutFinishHook finish;           /* 0x6a2 */
  CutGetRowHook getRow;           /* 0x6a6 */
  unsigned char reserved6aa[212]; /* 0x6aa */
  ThreadContext *settings;        /* 0x77e: or null */
} SaveRequest;                    /* 1922 bytes */

#pragma pack(pop)

typedef char CutCheckThreadContext[sizeof(ThreadContext) == 392 ? 1 : -1];
typedef char CutCheckBitmapDesc[sizeof(BitmapDesc) == 0x440 ? 1 : -1];
typedef char CutCheckFileInfo[sizeof(FileInfo) == 0x60 ? 1 : -1];
typedef char CutCheckInfoRequest[sizeof(InfoRequest) == 0x40 ? 1 : -1];
typedef char CutCheckLoadRequest[sizeof(LoadRequest) == 0x6d8 ? 1 : -1];
typedef char CutCheckSaveRequest[sizeof(SaveRequest) == 0x782 ? 1 : -1];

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
