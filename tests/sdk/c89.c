/* SPDX-License-Identifier: MIT */
/* The public header as a C89 host sees it, warnings as errors. */
#include "cutfilter.h"

int cutfilterHeaderCompiles(void) {
  SaveRequest request;
  request.settings = 0;
  return (int)sizeof(request) + CUT_SUCCESS;
}
