// SPDX-License-Identifier: MIT
#include "toolkit/host/status.h"

#include "include/cutfilter.h"

namespace host {

std::string statusText(int32_t status) {
  std::string text = cutfilterStatusText(status);
  // A host's own value says nothing by itself: the number at least tells which.
  if (text == CUTFILTER_CALLBACK_STATUS_TEXT) text += " (status " + std::to_string(status) + ")";
  return text;
}

}  // namespace host
