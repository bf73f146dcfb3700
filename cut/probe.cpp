#include "cut/probe.h"

#include "codec/cutcodec.h"
#include "cut/through_io.h"
#include "runtime/io.h"

int32_t cutProbe(int32_t handle, uint8_t* header, bool walk) {
  if (handle == 0) return 0;
  ioSeek(handle, 0, 0);
  uint16_t width = 0, height = 0;
  if (cutReadHeader(readThroughIo, &handle, header, &width, &height) != CUT_SOUND) return 0;
  if (!walk) return 1;
  for (uint16_t row = 0; row < height; ++row) {
    uint16_t length = 0;
    if (cutReadRowLength(readThroughIo, &handle, &length) != CUT_SOUND) return 0;
    // The walk never reads the packed data: it seeks over it.
    if (ioSeek(handle, length, 1) <= 0) return 0;
  }
  return 1;
}
