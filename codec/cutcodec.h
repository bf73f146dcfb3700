/* SPDX-License-Identifier: MIT */
#ifndef CUTCODEC_H
#define CUTCODEC_H

/* The CUT and .PAL rules and the row codec, for any program on any machine: no I/O of
 * its own (files come and go through functions the caller gives), no global state, no
 * allocation (every buffer is the caller's, sized as said here), safe from any number
 * of threads on different buffers, and nothing thrown. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define CUTCODEC_CONSTEXPR constexpr
extern "C" {
#else
#define CUTCODEC_CONSTEXPR
#endif

/* ---- What is wrong with a CUT file, decided once -------------------------------- */

typedef enum CutDamage {
  CUT_SOUND = 0,
  CUT_DAMAGE_BAD_HEADER,    /* width or height 0, reserved word not 0, or short */
  CUT_DAMAGE_FILE_ENDS,     /* the file ends inside a row's length word or data */
  CUT_DAMAGE_EMPTY_ROW,     /* a row's length word is 0 */
  CUT_DAMAGE_NO_END_MARKER, /* a row's last byte is neither 0x00 nor 0x80 */
  CUT_DAMAGE_PAST_DATA,     /* a literal, or a run's value byte, takes the end marker */
  CUT_DAMAGE_PAST_WIDTH     /* a row's packets give more pixels than the width */
} CutDamage;

/* A phrase for a damage, to follow "row N: " (or to stand alone for a bad header). */
const char* cutDamageText(CutDamage damage);

/* ---- The row codec -------------------------------------------------------------- */

/* Unpacks one row's packedLength packed bytes into row, which holds width pixels.
 * CUT_SOUND on success; then positions beyond the last stored pixel are untouched.
 * Otherwise the row's content is undefined. Never stores at an index >= width and never
 * reads past packed[packedLength - 1]. */
CutDamage cutDecodeRow(uint16_t packedLength, const uint8_t* packed, uint8_t* row, uint16_t width);

/* Packs width pixels into output after clearing all bufferSize bytes of it, and reports
 * the packed length, end marker included. 1, or 0 with nothing written for a width
 * above 65535, which no CUT row has. The output buffer must hold the
 * packed row: cutPackingSize(width) bytes always do. Sizes are 32 bits so that the
 * caller sees a row whose packed form exceeds a 16-bit length word. */
int32_t cutEncodeRow(uint32_t width, const uint8_t* row, uint8_t* output, uint32_t bufferSize,
                     uint32_t* packedLength);

/* The longest packed form of a row of width pixels. */
static inline CUTCODEC_CONSTEXPR uint32_t cutMaxPackedLength(uint32_t width) {
  return width == 0 ? 2 : width == 1 ? 3 : width + (width - 1 + 125) / 126 + 1;
}

/* A packing buffer that holds any row of width pixels, with room to spare for the
 * encoder's wide stores. */
static inline CUTCODEC_CONSTEXPR size_t cutPackingSize(uint32_t width) {
  return 3 * (size_t)width + 1;
}

/* The widest row that packs into a row's 16-bit length word whatever its pixels; from
 * one pixel more, a row without repeats can need 65536 bytes. */
#define CUTCODEC_ANY_CONTENT_WIDTH 65017u
/* The most packed bytes a row can have, and so the buffer a reader needs. */
#define CUTCODEC_MAX_ROW_BYTES 65535u

/* ---- A CUT file, through the caller's reads and writes -------------------------- */

/* Reads up to count bytes into buffer and returns how many it read; fewer than count
 * means the end of the data or an error, and the reader asks no more of it. */
typedef size_t (*CutCodecRead)(void* user, void* buffer, size_t count);
/* Writes count bytes and returns how many it wrote; fewer means it failed. */
typedef size_t (*CutCodecWrite)(void* user, const void* bytes, size_t count);

/* The 6-byte header: CUT_SOUND and the size, or CUT_DAMAGE_BAD_HEADER. */
CutDamage cutCheckHeader(const uint8_t header[6], uint16_t* width, uint16_t* height);
/* Reads 6 bytes into header and checks them; a short read is a bad header. */
CutDamage cutReadHeader(CutCodecRead read, void* user, uint8_t header[6], uint16_t* width,
                        uint16_t* height);
/* Reads a row's length word: CUT_SOUND and the length, CUT_DAMAGE_FILE_ENDS when the
 * read gives fewer than 2 bytes, CUT_DAMAGE_EMPTY_ROW when it is 0. */
CutDamage cutReadRowLength(CutCodecRead read, void* user, uint16_t* length);
/* Reads a row's length packed bytes: CUT_SOUND, or CUT_DAMAGE_FILE_ENDS when short. */
CutDamage cutReadRowData(CutCodecRead read, void* user, uint8_t* packed, uint16_t length);

/* Passes over count bytes of the data and returns 1, or 0 when the data has fewer. */
typedef int (*CutCodecSkip)(void* user, uint32_t count);

/* Walks the height rows that follow a header without unpacking them: each row's length
 * word is read and its packed bytes passed over with skip. CUT_SOUND, or the damage of
 * the row *row (CUT_DAMAGE_FILE_ENDS or CUT_DAMAGE_EMPTY_ROW); *row is height when sound.
 * A walk finds no damage inside a row's packets: cutReaderRow does. */
CutDamage cutWalkRows(CutCodecRead read, CutCodecSkip skip, void* user, uint16_t height,
                      uint32_t* row);

/* A CUT file read row by row. Start it, then ask for rows 0 to height - 1 in order. */
typedef struct CutReader {
  CutCodecRead read;
  void* user;
  uint8_t* packed; /* the caller's, CUTCODEC_MAX_ROW_BYTES bytes */
  uint16_t width;
  uint16_t height;
  uint32_t nextRow; /* the row the next cutReaderRow reads: where damage lies */
} CutReader;

/* Reads and checks the header. */
CutDamage cutReaderStart(CutReader* reader, CutCodecRead read, void* user, uint8_t* packed);
/* Reads and decodes the next row into row (width bytes, which it fills left to right;
 * the caller clears it once if a short row must not show stale pixels). On damage the
 * reader stays on that row. */
CutDamage cutReaderRow(CutReader* reader, uint8_t* row);

typedef enum CutWriteStatus {
  CUT_WRITTEN = 0,
  CUT_WRITE_BAD_SIZE,     /* width not 1 to 65535, or height above 65535 */
  CUT_WRITE_ROW_TOO_LONG, /* a row packs into more than a length word holds */
  CUT_WRITE_FAILED        /* a write wrote fewer bytes than asked */
} CutWriteStatus;

const char* cutWriteStatusText(CutWriteStatus status);
/* Whether a picture of this size can be written. Height 0 is allowed: the file then
 * holds only its header, which no reader accepts. */
CutWriteStatus cutCheckSize(uint32_t width, uint32_t height);

/* A CUT file written row by row: start it, then give rows 0 to height - 1 in order. */
typedef struct CutWriter {
  CutCodecWrite write;
  void* user;
  uint8_t* packing; /* the caller's, packingSize >= cutPackingSize(width) bytes */
  uint32_t packingSize;
  uint32_t width;
  uint32_t height;
} CutWriter;

/* Checks the size and writes the header. */
CutWriteStatus cutWriterStart(CutWriter* writer, CutCodecWrite write, void* user, uint32_t width,
                              uint32_t height, uint8_t* packing, uint32_t packingSize);
/* Packs row (width pixels) and writes its length word and packed bytes. */
CutWriteStatus cutWriterRow(CutWriter* writer, const uint8_t* row);

/* ---- The .PAL companion file ---------------------------------------------------- */

#define CUTCODEC_PALETTE_FILE_SIZE 2048u
/* The bytes up to the end of the last entry: a file this long is complete. */
#define CUTCODEC_PALETTE_USED_SIZE 1584u

typedef enum CutPaletteState {
  CUT_PALETTE_SOUND = 0, /* every entry the header promises (its largest index) is there */
  CUT_PALETTE_SHORT,     /* a palette file that ends early: entries says how many it holds */
  CUT_PALETTE_DAMAGED    /* no palette file at all: why says what is wrong */
} CutPaletteState;

typedef enum CutPaletteDamage {
  CUT_PALETTE_NOT_DAMAGED = 0,
  CUT_PALETTE_TOO_SHORT,    /* fewer than the 8 header bytes that are tested */
  CUT_PALETTE_BAD_ID,       /* the first two bytes are not "AH" */
  CUT_PALETTE_NOT_A_PALETTE /* file type not 10 or subtype not 0 */
} CutPaletteDamage;

typedef struct CutPalette {
  uint8_t rgb[256][3]; /* red, green, blue; entries a short file lacks are black */
  CutPaletteState state;
  uint32_t entries; /* complete entries the bytes hold, 0 to 256 */
  CutPaletteDamage why;
} CutPalette;

const char* cutPaletteDamageText(CutPaletteDamage why);
/* Parses the first length bytes of a palette file (at most 2048 are looked at). */
void cutParsePalette(const uint8_t* bytes, size_t length, CutPalette* palette);
/* The 2048 bytes of the palette file of 256 red, green, blue colours. */
void cutWritePalette(const uint8_t rgb[256][3], uint8_t file[CUTCODEC_PALETTE_FILE_SIZE]);
/* The colours a picture without a palette gets: entry i is grey i. */
void cutGreyPalette(uint8_t rgb[256][3]);

#ifdef __cplusplus
}
#endif

#endif
