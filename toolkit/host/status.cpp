#include "toolkit/host/status.h"

#include "include/cutfilter.h"

namespace host {

std::string statusText(int32_t status) {
  switch (status) {
    case CUT_SUCCESS:
      return "done";
    case CUT_ERROR_NO_MEMORY:
      return "out of memory";
    case CUT_ERROR_BAD_ROW:
      return "damaged row data";
    case CUT_ERROR_FILE_FORMAT:
      return "not a CUT file, or damaged";
    case CUT_ERROR_FILE_OPEN:
      return "cannot open";
    case CUT_ERROR_BITS_PER_PIXEL:
      return "only 8-bit images can be saved as CUT";
    default:
      return "the host callback failed (status " + std::to_string(status) + ")";
  }
}

}  // namespace host
