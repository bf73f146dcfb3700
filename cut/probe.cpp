// SPDX-License-Identifier: MIT
#include "cut/probe.h"

#include "codec/cutcodec.h"
#include "cut/through_io.h"
#include "runtime/io.h"

int32_t cutProbe(int32_t handle, uint8_t* header, bool walk) {
  if (handle == 0) return 0;
  // The header is read from the current position, and fltInfo's handle comes from the host, so it
  // may stand anywhere.
  ioSeek(handle, 0, 0);
  uint16_t width = 0, height = 0;
  if (cutReadHeader(readThroughIo, &handle, header, &width, &height) != CUT_SOUND) return 0;
  if (!walk) return 1;
  uint32_t walked = 0;
  // Packed bytes are sought over, not read, so damaged packets only show up in cutLoad.
  return cutWalkRows(readThroughIo, seekOverThroughIo, &handle, height, &walked) == CUT_SOUND;
}
